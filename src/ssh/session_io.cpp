#include "ssh/session_io.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <random>
#include <variant>

namespace quarnel {

namespace {

using Message = detail::ChannelCore::Message;

// Each turn takes exactly one thing: a request from the queue or a message
// from the channel; when both are ready the choice is random. A data message
// is not ready while the page has more than the flow limit unacknowledged.
asio::awaitable<void> session_io_task(SessionIoArgs a) {
  detail::ChannelCore& ch = *a.channel;
  auto core = ch.connection();
  auto wake = [weak = std::weak_ptr<detail::ConnectionCore>(core)]() {
    if (auto c = weak.lock()) asio::post(c->strand(), [c]() { c->notify(); });
  };
  a.queue->set_notify(wake);
  a.flow->set_wake(wake);
  std::minstd_rand rng(std::random_device{}());
  std::string reason = "lost";

  for (;;) {
    const bool request_ready = a.queue->ready();
    auto& messages = ch.messages();
    const bool message_ready =
        !messages.empty() && (messages.front().kind != Message::Data || !a.flow->paused());
    if (!request_ready && !message_ready) {
      co_await core->wait_changed();
      continue;
    }
    const bool take_request = request_ready && (!message_ready || (rng() & 1u) != 0);

    if (take_request) {
      std::optional<SessionRequest> request = a.queue->try_pop();
      if (!request || std::holds_alternative<CloseRequest>(*request)) {
        // A Close, or every sender is gone: end in an orderly way.
        reason = "closed";
        ch.send_eof();
        ch.send_close();
        // Passed by name (GCC 12: see the root CMakeLists.txt).
        std::string description = "client closed";
        co_await core->disconnect(std::move(description));
        break;
      }
      if (auto* w = std::get_if<WriteRequest>(&*request)) {
        std::string error;
        if (!co_await ch.write_all(w->bytes.data(), w->bytes.size(), error)) break;
        continue;
      }
      if (auto* r = std::get_if<ResizeRequest>(&*request)) {
        // Passed on unchanged; libssh takes int and sends the same 32 bits.
        if (ch.raw() != nullptr && !core->dead()) {
          ssh_channel_change_pty_size(ch.raw(), static_cast<int>(r->cols),
                                      static_cast<int>(r->rows));
          core->after_io();
        }
        continue;
      }
      continue;
    }

    Message m = ch.take_message();
    if (m.kind == Message::Data) {
      a.flow->emitted(m.bytes.size());
      emit_output_event(a.events, a.output_event, m.bytes.data(), m.bytes.size());
      continue;
    }
    if (m.kind == Message::Eof || m.kind == Message::Close) reason = "closed";
    break;  // end-of-file, close, or the end of the stream
  }

  // End: out of the table first, then the closed event, then release.
  { std::optional<SessionHandle> removed = a.state->remove_session(a.id); }
  emit_closed_event(a.events, a.closed_event, reason);
  a.queue->close_receiver();
  a.flow->set_wake(nullptr);
  ch.free();
  a.channel.reset();
  a.connection.reset();
}

}  // namespace

void start_session_io(SessionIoArgs args) {
  auto strand = args.channel->connection()->strand();
  asio::co_spawn(strand, session_io_task(std::move(args)), [](std::exception_ptr e) {
    if (e) std::terminate();
  });
}

}  // namespace quarnel
