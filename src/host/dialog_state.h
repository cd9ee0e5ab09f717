// The dialogs that are showing, kept for the test variant's commands, which
// read and answer them as a user would. Knows nothing of what a dialog asks
// or of who waits for its answer; each dialog clears its own entry when it
// goes.
#pragma once

#include <gtk/gtk.h>

namespace quarnel::host {

struct DialogState {
  // The message dialog that is showing.
  GtkWidget* message = nullptr;
  // The open or save dialog that is showing.
  GtkWidget* file = nullptr;
};

}  // namespace quarnel::host
