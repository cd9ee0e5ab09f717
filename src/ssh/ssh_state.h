// SshState: the session table shared by the session and SFTP commands. One
// mutex guards the map and is held for single map operations only: never
// across a wait, an emit or a network call.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/events.h"
#include "lib/invoke.h"
#include "ssh/connection.h"
#include "ssh/output_flow.h"
#include "ssh/request_queue.h"

namespace quarnel {

// One session's entry. `output` routes the page's acknowledgements of the
// session's output events to its I/O task.
struct SessionHandle {
  RequestSender requests;
  std::shared_ptr<SshConnection> connection;
  std::shared_ptr<OutputFlow> output;
};

class SshState {
 public:
  // Stores the handle under the id; a handle already stored there is replaced
  // and released before the lock is let go.
  void insert_session(const std::string& id, SessionHandle handle);
  // A clone of the entry's sender, or none.
  std::optional<RequestSender> session_sender(const std::string& id);
  // A share of the entry's connection, or null.
  std::shared_ptr<SshConnection> session_connection(const std::string& id);
  // The entry's output flow, or null.
  std::shared_ptr<OutputFlow> session_output(const std::string& id);
  // The page's terminal has processed `bytes` more of the session's output;
  // a session that is gone is ignored.
  void acknowledge_output(const std::string& id, std::uint64_t bytes);
  // Takes the entry out, or none.
  std::optional<SessionHandle> remove_session(const std::string& id);

  // Takes every entry out and releases them, which ends each session: its
  // I/O task sees its last sender go and closes in an orderly way. Gives
  // the number of sessions ended.
  std::size_t remove_all_sessions();

  std::size_t size();

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, SessionHandle> sessions_;
};

// The table's operations as free functions, taking the shared table.
inline void insert_session(SshState& s, const std::string& id, SessionHandle h) {
  s.insert_session(id, std::move(h));
}
inline std::optional<RequestSender> session_sender(SshState& s, const std::string& id) {
  return s.session_sender(id);
}
inline std::shared_ptr<SshConnection> session_connection(SshState& s, const std::string& id) {
  return s.session_connection(id);
}
inline std::optional<SessionHandle> remove_session(SshState& s, const std::string& id) {
  return s.remove_session(id);
}

// The two session events. Output: the bytes, a byte-array event ("[1,2,3]"
// as JSON); closed: the reason as a JSON string. Failed emits are ignored.
void emit_output_event(EventSink* events, std::string_view name, const std::uint8_t* data,
                       std::size_t len);
void emit_closed_event(EventSink* events, std::string_view name, std::string_view reason);
// The output payload text for a run of bytes.
std::string output_payload(const std::uint8_t* data, std::size_t len);

}  // namespace quarnel
