// The bridge's messages and replies: each page call comes in as one script
// message, is read, and goes to the program's dispatcher or to the host
// command table; its one answer goes back on the main loop. Knows nothing of
// the window, of events to the page, or of what any command does; the host
// commands are run by whoever owns the table.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

#include "lib/command.h"
#include "lib/events.h"
#include "lib/invoke.h"

namespace quarnel::host {

// Answers one bridge call: on the main thread only. The answer carries no
// JavaScript value: the envelope travels as the reply's error message, which
// the page script reads back from the rejection. A value would have to be
// made in a JavaScript context, and WebKit replaces the context of message
// values after a few seconds without messages; a value made in a context
// other than its current one (the message's, kept by the reply, or one of
// the host's own) left freed strings in the engine's string table, and the
// program crashed once a context was released.
class BridgeReply {
 public:
  explicit BridgeReply(WebKitScriptMessageReply* reply);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  void resolve(const std::string& json_text);
  void reject(const std::string& text);

 private:
  void send(const std::string& envelope);
  WebKitScriptMessageReply* reply_;
};

class Bridge {
 public:
  // Runs a host command: a name the program's table does not hold.
  using HostCommandRunner = std::function<void(Invoke)>;

  // `sessions` and `events` go with every program command's call.
  Bridge(CommandTable commands, std::shared_ptr<SshState> sessions, EventSink* events,
         HostCommandRunner run_host_command);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers `manager`'s "quarnel" handler, with replies, and takes its
  // messages. Before the view that uses `manager` is made.
  void attach(WebKitUserContentManager* manager);
  // Only calls from the page `view` shows from the embedded assets are
  // accepted; none before it is set.
  void set_view(WebKitWebView* view) { view_ = view; }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer data);
  void receive(JSCValue* value, std::unique_ptr<BridgeReply> answer);
  // Reads one message (wiping its text) and runs or dispatches it.
  void handle(std::string& text, std::unique_ptr<BridgeReply> reply);

  CommandTable commands_;
  std::shared_ptr<SshState> sessions_;
  EventSink* events_;
  HostCommandRunner run_host_command_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace quarnel::host
