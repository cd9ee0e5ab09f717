#include "host/bridge.h"

#include <string_view>
#include <utility>

#include "host/asset_scheme.h"
#include "host/bridge_message.h"
#include "lib/dispatcher.h"
#include "lib/wipe.h"

namespace quarnel::host {

// ---- replies ----

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply)
    : reply_(webkit_script_message_reply_ref(reply)) {}

BridgeReply::~BridgeReply() {
  if (reply_ != nullptr) reject("the host dropped the call");
}

// The page script turns the answer into a resolved or rejected promise.
void BridgeReply::resolve(const std::string& json_text) { send(bridge_answer(true, json_text)); }
void BridgeReply::reject(const std::string& text) { send(bridge_answer(false, text)); }

void BridgeReply::send(const std::string& envelope) {
  if (reply_ == nullptr) return;
  webkit_script_message_reply_return_error_message(reply_, envelope.c_str());
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

namespace {

// The message's text, taken out of WebKit's copy, which is wiped before it
// is freed: it may hold a secret.
std::string take_message_text(JSCValue* value) {
  char* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  if (text != nullptr) wipe_bytes(text, message.size());
  g_free(text);
  return message;
}

// Answers the call on the main loop, which owns the reply: at once when
// called there, else from the loop's next turn.
Responder main_loop_responder(std::unique_ptr<BridgeReply> reply) {
  using Box = std::pair<std::shared_ptr<BridgeReply>, CommandResult>;
  return Responder([shared_reply = std::shared_ptr<BridgeReply>(std::move(reply))](
                       CommandResult result) mutable {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* b = static_cast<Box*>(p);
          if (b->second.ok()) {
            b->first->resolve(b->second.value());
          } else {
            b->first->reject(b->second.error());
          }
          return G_SOURCE_REMOVE;
        },
        new Box(std::move(shared_reply), std::move(result)),
        [](gpointer p) { delete static_cast<Box*>(p); });
  });
}

}  // namespace

// ---- calls ----

Bridge::Bridge(CommandTable commands, std::shared_ptr<SshState> sessions, EventSink* events,
               HostCommandRunner run_host_command)
    : commands_(commands),
      sessions_(std::move(sessions)),
      events_(events),
      run_host_command_(std::move(run_host_command)) {}

void Bridge::attach(WebKitUserContentManager* manager) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quarnel",
                                                                         nullptr);
  g_signal_connect(manager, "script-message-with-reply-received::quarnel", G_CALLBACK(on_message),
                   this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer data) {
  // Nothing may unwind into WebKit. Should anything throw, the reply (or the
  // command's responder) is dropped on the way out and rejects the call.
  try {
    static_cast<Bridge*>(data)->receive(value, std::make_unique<BridgeReply>(reply));
  } catch (...) {
  }
  return TRUE;
}

void Bridge::receive(JSCValue* value, std::unique_ptr<BridgeReply> answer) {
  // Only the page served from the embedded assets may call anything.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  std::string_view page(uri != nullptr ? uri : "");
  if (!page.starts_with(std::string(kOrigin) + "/")) {
    answer->reject("calls are only accepted from the application's own page");
    return;
  }
  if (!jsc_value_is_string(value)) {
    answer->reject(std::string(kMalformedBridgeMessage));
    return;
  }
  std::string text = take_message_text(value);
  handle(text, std::move(answer));
}

void Bridge::handle(std::string& text, std::unique_ptr<BridgeReply> reply) {
  std::optional<BridgeMessage> message = read_bridge_message(text);
  if (!message) {
    reply->reject(std::string(kMalformedBridgeMessage));
    return;
  }
  Invoke call;
  call.command = std::move(message->command);
  call.args = std::move(message->args);
  call.sessions = sessions_;
  call.events = events_;
  call.responder = main_loop_responder(std::move(reply));
  if (find_command(commands_, call.command) != nullptr) {
    dispatch_command(commands_, std::move(call));
    return;
  }
  run_host_command_(std::move(call));
}

}  // namespace quarnel::host
