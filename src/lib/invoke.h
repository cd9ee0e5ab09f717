// One call of a program command from the page, as the host hands it over:
// the name, the JSON argument object, a one-shot responder, and access to
// the session table and events.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "lib/events.h"
#include "lib/result.h"

namespace quarnel {

// The session table, defined by the ssh library (ssh/ssh_state.h); the
// command interface only carries it to the session and SFTP commands.
class SshState;

using json = nlohmann::json;

// A command's answer: the JSON text of its result, or the error text that the
// page's call is rejected with.
using CommandResult = Result<std::string, std::string>;

// Hands exactly one answer to the page. Safe to call from any thread; a
// second answer is ignored. An error text is handed on as valid UTF-8
// without NUL (each ill-formed part and each NUL replaced by U+FFFD). A responder dropped without
// an answer rejects the call, so the page's promise never hangs.
class Responder {
 public:
  using Fn = std::function<void(CommandResult)>;

  Responder() = default;
  explicit Responder(Fn fn) : fn_(std::move(fn)) {}
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(CommandResult result);
  bool answered() const { return !fn_; }

 private:
  Fn fn_;
};

struct Invoke {
  std::string command;
  json args = json::object();
  Responder responder;
  // Set on every call the host makes (and the tests' dispatch helper).
  std::shared_ptr<SshState> sessions;
  EventSink* events = nullptr;
};

// A JSON text for a text result.
std::string string_to_json_response(const std::string& text);

// Compact JSON; invalid UTF-8 in strings is replaced rather than throwing.
std::string to_json_text(const json& value);

inline void send_invoke_response(Invoke& call, CommandResult result) {
  call.responder.respond(std::move(result));
}

}  // namespace quarnel
