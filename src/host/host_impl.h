// The host's composition: the window and its web view, and one part per
// concern, each with its own state (the embedded assets are served by
// asset_scheme.h and keep none). Knows nothing of how any part does its
// work or what it keeps; it only joins them, and the host commands
// (host_commands.cpp) reach them through it. Main thread only; other
// threads reach the host only through the event delivery's emit and the
// bridge's responders.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/bridge.h"
#include "host/dialog_state.h"
#include "host/event_delivery.h"
#include "host/host.h"
#include "host/page_policy.h"
#include "host/window_frame.h"

namespace quarnel::host {

struct Host::Impl {
  const AppContext& context;
  HostOptions options;
  EventSink* event_sink;  // the Host itself, handed to commands

  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  bool destroyed = false;

  EventDelivery events;
  Bridge bridge;
  WindowFrame frame{events};
  PagePolicy policy;
  DialogState dialogs;
  // The desktop's cursor blink switch, read before the host first made the
  // web engine's caret steady (engine.caret_blink in host_commands.cpp) and
  // kept until it lets the engine blink again; none while it blinks.
  std::optional<bool> desktop_blink;

  OutputAckHandler output_ack_handler;
  // Called when the page and everything it held are gone (its web process
  // ended, or the host reloads it): the back end ends what the page owned.
  std::function<void()> page_reset_handler;

  Impl(const AppContext& c, std::shared_ptr<SshState> s, CommandTable t, HostOptions o,
       EventSink* sink)
      : context(c),
        options(o),
        event_sink(sink),
        bridge(t, std::move(s), sink, [this](Invoke call) { run_host_command(std::move(call)); }) {}

  // Runs a host command by its row in the table, or refuses it.
  void run_host_command(Invoke call);
  void add_listener(const std::string& name);
  // Forgets the page's listeners and held events, tells the back end, and
  // loads the page again.
  void reload_page();
};

// The page script: the bridge object, the URL opener's click takeover, the
// replaced alert and confirm, and the drag region.
extern const char* const kPageScript;

}  // namespace quarnel::host
