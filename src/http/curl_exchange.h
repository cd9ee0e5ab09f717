// One exchange on curl's multi interface, driven by the runtime's reactor.
// Everything of an exchange (curl's calls, its callbacks, the socket waits
// and the timer) runs on the exchange's strand, so nothing here is shared
// between threads. Internal to the HTTP client.
#pragma once

#include <curl/curl.h>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <memory>
#include <unordered_map>

#include "http/http_client.h"

namespace quarnel::http::detail {

using Strand = asio::strand<asio::any_io_executor>;

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  // `url` is the checked URL of the request (check_request).
  Exchange(Strand strand, Request request, Options options, std::string url);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Runs the exchange to its end; call on the strand, once.
  asio::awaitable<Result<Response, Error>> run();

 private:
  // One socket that curl asked us to watch. `owned`: opened by open_socket
  // (closed by close_socket); other sockets (such as the resolver's wake-up
  // pair) belong to curl and are only released.
  struct Watch {
    explicit Watch(Strand& strand) : descriptor(strand) {}
    asio::posix::stream_descriptor descriptor;
    bool owned = false;
    int want = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
    bool reading = false;
    bool writing = false;
    bool gone = false;
  };
  using WatchPtr = std::shared_ptr<Watch>;

  bool set_up();
  void set_request_options();
  void set_callbacks();
  void teardown();
  Result<Response, Error> result() const;
  bool connect_limit_passed() const;
  Error error_of(ErrorKind kind) const;

  // Called by curl (from inside our own curl calls, on the strand).
  static int socket_cb(CURL*, curl_socket_t fd, int what, void* self, void*);
  static int timer_cb(CURLM*, long timeout_ms, void* self);
  static curl_socket_t open_socket_cb(void* self, curlsocktype, curl_sockaddr* address);
  static int close_socket_cb(void* self, curl_socket_t fd);
  static std::size_t header_cb(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t body_cb(char* data, std::size_t size, std::size_t count, void* self);

  void on_socket(curl_socket_t fd, int what);
  void on_timer(long timeout_ms);
  curl_socket_t open_socket(const curl_sockaddr& address);
  void close_socket(curl_socket_t fd);
  bool on_header(std::string_view line);
  bool on_head_end();
  bool on_body(std::string_view data);

  void arm(const WatchPtr& watch);
  void on_ready(const WatchPtr& watch, bool read, const std::error_code& ec);
  void act(curl_socket_t fd, int events);
  void drop_watch(curl_socket_t fd);

  Strand strand_;
  Request request_;
  Options options_;
  std::string url_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  asio::steady_timer timer_;
  asio::steady_timer done_signal_;
  std::unordered_map<curl_socket_t, WatchPtr> watches_;

  bool done_ = false;
  CURLcode code_ = CURLE_OK;
  bool connected_ = false;
  std::size_t head_bytes_ = 0;
  bool head_done_ = false;
  bool too_large_ = false;
  int status_ = 0;
  std::vector<Header> headers_;
  std::string body_;
};

}  // namespace quarnel::http::detail
