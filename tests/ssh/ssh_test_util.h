// Helpers of the SSH tests: running coroutines to their end, a recording
// event sink, and profiles for the test server.
#pragma once

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/events.h"
#include "lib/runtime.h"
#include "profiles/profile_store.h"
#include "ssh/connect.h"
#include "support/sshd_fixture.h"

namespace quarnel::test {

template <class T>
asio::awaitable<void> store_into(std::optional<T>& out, asio::awaitable<T> task) {
  out.emplace(co_await std::move(task));
}

// Runs the coroutine on the shared runtime and waits for its result.
template <class T>
T run_sync(asio::awaitable<T> task) {
  std::optional<T> out;
  auto done =
      asio::co_spawn(Runtime::get().executor(), store_into(out, std::move(task)), asio::use_future);
  done.get();
  return std::move(*out);
}

inline void run_sync(asio::awaitable<void> task) {
  asio::co_spawn(Runtime::get().executor(), std::move(task), asio::use_future).get();
}

// Records every event; tests wait on what they expect.
class RecordingSink : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  bool emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
    cv_.notify_all();
    return true;
  }

  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits until the predicate holds over the events recorded so far.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& pred,
                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return pred(events_); });
  }

  // The bytes of every output event of a session, in order.
  std::string output_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& e : events_) {
      if (e.name == "ssh-output-" + id) out += decode(e.payload);
    }
    return out;
  }

  bool wait_output_contains(const std::string& id, const std::string& text,
                            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_for(
        [&](const std::vector<Event>& evs) {
          std::string out;
          for (const auto& e : evs) {
            if (e.name == "ssh-output-" + id) out += decode(e.payload);
          }
          return out.find(text) != std::string::npos;
        },
        limit);
  }

  bool wait_closed(const std::string& id,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_for(
        [&](const std::vector<Event>& evs) {
          for (const auto& e : evs) {
            if (e.name == "ssh-closed-" + id) return true;
          }
          return false;
        },
        limit);
  }

  // The payload of the session's closed events, in order.
  std::vector<std::string> closed_of(const std::string& id) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.name == "ssh-closed-" + id) out.push_back(e.payload);
    }
    return out;
  }

  // "[1,2,3]" to the bytes.
  static std::string decode(const std::string& payload) {
    std::string out;
    unsigned v = 0;
    bool in_number = false;
    for (char c : payload) {
      if (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<unsigned>(c - '0');
        in_number = true;
      } else {
        if (in_number) out.push_back(static_cast<char>(v));
        v = 0;
        in_number = false;
      }
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

// Ends a session the way ssh_disconnect does.
inline void end_session_with(SshState& state, const std::string& id) {
  if (auto removed = state.remove_session(id)) {
    run_sync([](RequestSender s) -> asio::awaitable<void> {
      SessionRequest close = CloseRequest{};
      (void)co_await s.send(std::move(close));
    }(removed->requests));
  }
}

// Ends a session and waits for its closed event.
inline void end_session(SshState& state, RecordingSink& sink, const std::string& id) {
  end_session_with(state, id);
  sink.wait_closed(id);
}

inline Profile password_profile(const SshdServer& server) {
  Profile p;
  p.id = "profile-password";
  p.name = "test";
  p.host = "127.0.0.1";
  p.port = server.port();
  p.username = server.user().name;
  p.auth_type = "password";
  return p;
}

inline Profile key_profile(const SshdServer& server, const std::filesystem::path& key) {
  Profile p = password_profile(server);
  p.id = "profile-key";
  p.auth_type = "privateKey";
  p.key_path = key.string();
  return p;
}

inline SecretSource secret_of(std::optional<std::string> secret) {
  return [secret](std::string_view) -> AppResult<std::optional<std::string>> { return secret; };
}

}  // namespace quarnel::test
