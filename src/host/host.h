// The desktop host on GTK 3 and WebKitGTK 4.1: the one frameless window, its
// web view showing the embedded page under the "quarnel" scheme, the JSON
// command bridge (program commands go to the dispatcher, host commands are
// checked against the grants), named events to the page, the window, dialog
// and opener commands, and the page scripts that go with them.
//
// Only this layer touches GTK or WebKit. Every GTK/WebKit call happens on the
// main thread; other threads reach the host through emit() and responders,
// which post to the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_context.h"
#include "lib/command.h"
#include "lib/events.h"
#include "lib/invoke.h"
#include "lib/result.h"

namespace quarnel::host {

// Called with a session id and a byte count whenever the page reports that
// its terminal has processed that much more of the session's output.
using OutputAckHandler = std::function<void(std::string_view session_id, std::uint64_t bytes)>;

struct HostOptions {
  // The variant driven by WebKitWebDriver: automation allowed, plus the
  // test-only host commands.
  bool automation = false;
};

class Host final : public EventSink {
 public:
  // `sessions` goes with every program command's call.
  Host(const AppContext& context, std::shared_ptr<SshState> sessions, CommandTable commands,
       HostOptions options);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the window layer, the web-view environment and the main window,
  // and starts loading the page. The error is the host's own text.
  Result<Unit, std::string> build();

  // Runs the event loop on the calling thread until the main window is
  // destroyed; returns the process exit status.
  int run();

  bool emit(std::string_view name, std::string payload_json) override;
  // Carried to the page as bytes (Base64 in the page script), never as the
  // JSON array text.
  bool emit_bytes(std::string_view name, std::span<const std::uint8_t> bytes) override;

  // Called on the main thread when the page is replaced by a new one (its
  // web process ended, or the test variant reloads it): whatever the old
  // page owned in the back end is to be ended. Set before build().
  void set_page_reset_handler(std::function<void()> handler);

  // Receives the page's acknowledgements of a session's processed output
  // (the host command flow.ack), on the main thread. Set before build().
  void set_output_ack_handler(OutputAckHandler handler);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::host
