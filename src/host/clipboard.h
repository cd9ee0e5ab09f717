// The system clipboard and the primary selection: the text on either is read
// with bounds (at most kSelectionTextLimit bytes held while it arrives, an
// answer within kSelectionReadLimit whatever the owner does), and the page's
// text is offered on either under every text type. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "lib/invoke.h"

namespace quarnel::host {

enum class Selection {
  clipboard,  // Copy and Paste
  primary,    // the last text selected, pasted by a middle click
};

// The most text a selection takes from the page or hands to it.
inline constexpr std::size_t kSelectionTextLimit = 16u << 20;
// How long a read may take in all, from the request to the last byte. An
// owner on the same display hands over 16 MiB in well under a second; one
// that stalls or drips its text is given up on.
inline constexpr std::chrono::milliseconds kSelectionReadLimit{5000};

// Reads the selection's text and answers `responder` with it as a JSON
// string: "" when the selection holds no text, or its owner failed; a
// refusal when the text is larger than the limit or did not arrive in time.
// Under X the host's own connection reads it, one window per read, so reads
// never wait on each other; on other displays GTK reads it, and the answer
// still comes by the time limit.
void read_selection_text(GtkWidget* window, Selection which, Responder responder);

// Offers the text on the selection under every text type until another owner
// takes it; the refusal text when the text is too large or the selection
// could not be taken.
std::optional<std::string> write_selection_text(GtkWidget* window, Selection which,
                                                std::string text);

}  // namespace quarnel::host
