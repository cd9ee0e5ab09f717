/*
 * Carries one HTTP request over libcurl's multi-socket interface, with asio doing the waiting on a
 * strand. After setting up the handles, run sleeps on done_signal_; curl's callbacks say which
 * sockets and time-out to watch, and each event goes back into curl through act. Status, headers
 * and body gather in members until act sees the transfer end and wakes run, which frees the
 * handles and builds the result from what was saved. An exchange must be owned by a shared_ptr,
 * since queued waits hold references to it, and serves one run, since teardown wipes the request's
 * header values.
 */
#include "http/curl_exchange.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>

#include "lib/wipe.h"

namespace quarnel::http::detail {

namespace {

// A response head larger than this (status line and all header lines of the
// interim and final responses together) ends the exchange.
constexpr std::size_t kMaxHeadBytes = 256 * 1024;

// CR and LF go only from the back, where a header line has its ending: " text/html\r\n" becomes
// "text/html". The result is a view into the argument, so on_header copies it before curl takes
// its buffer back.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Overwrites the text of each list entry (header values may hold a key)
// before the list is freed.
void wipe_and_free(curl_slist* list) {
  for (curl_slist* item = list; item != nullptr; item = item->next) {
    // Volatile, because the memory is freed right after and the compiler could otherwise drop the
    // writes as dead.
    volatile char* p = item->data;
    while (*p != '\0') *p++ = '\0';
  }
  curl_slist_free_all(list);
}

// A HEAD or 304 answer may declare the length of a body it does not send, so on_head_end must not
// measure that number against the body limit.
bool has_body(const std::string& method, int status) {
  return method != "HEAD" && status != 204 && status != 304;
}

// Keep-alive probes on a TCP socket, and the same bound on data sent and
// never acknowledged: with both, the kernel drops the connection once
// idle + probes x interval pass without a sign of the peer.
void set_keep_alive(int fd, const KeepAlive& k) {
  int on = 1;
  int idle = static_cast<int>(k.idle.count());
  int interval = static_cast<int>(k.interval.count());
  int probes = k.probes;
  // The keep-alive options take seconds and TCP_USER_TIMEOUT milliseconds: idle 30, interval 10
  // and 3 probes give (30 + 10 x 3) x 1000 = 60000.
  unsigned user_timeout_ms = static_cast<unsigned>((k.idle + k.interval * k.probes).count() * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms);
}

}  // namespace

// done_signal_ is set to the end of time, so it does not expire by itself: act cancels it to wake
// run.
Exchange::Exchange(Strand strand, Request request, Options options, std::string url)
    : strand_(std::move(strand)),
      request_(std::move(request)),
      options_(std::move(options)),
      url_(std::move(url)),
      timer_(strand_),
      done_signal_(strand_, asio::steady_timer::time_point::max()) {}

Exchange::~Exchange() { teardown(); }

// The coroutine takes no reference of its own, so the caller keeps the exchange alive until it
// returns. Teardown comes before the result, which therefore reads only members that teardown
// leaves in place.
asio::awaitable<Result<Response, Error>> Exchange::run() {
  if (!set_up()) {
    teardown();
    co_return fail(error_of(ErrorKind::Send));
  }
  while (!done_) {
    // Being cancelled is the normal way for this wait to end, so its error is received here
    // instead of thrown, and done_ alone decides whether to go on.
    std::error_code ec;
    co_await done_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  teardown();
  co_return result();
}

// A failure may leave just one of the handles made; run then calls teardown, which checks each for
// null. Adding the handle makes curl ask for a first time-out through timer_cb, so the callbacks
// must be in place by then.
bool Exchange::set_up() {
  multi_ = curl_multi_init();
  easy_ = curl_easy_init();
  if (multi_ == nullptr || easy_ == nullptr) return false;
  set_request_options();
  set_callbacks();
  return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
}

void Exchange::set_request_options() {
  curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
  const char* protocols = options_.https_only ? "https" : "http,https";
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
  // Following redirects is off in curl unless asked for, and it is not asked for here, so a 3xx
  // answer is returned as the response.
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // Keeps curl from using signals for its time-outs, which would affect the whole process.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  // The multi handle lives for this one exchange, so a connection kept for reuse would have no
  // second user.
  curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) {
    curl_easy_setopt(easy_, CURLOPT_CAINFO, options_.ca_file.c_str());
    // Without this, curl's default certificate directory could still vouch for a server beside the
    // given file.
    curl_easy_setopt(easy_, CURLOPT_CAPATH, nullptr);
  }
  // With no total limit the transfer may last indefinitely; with no connect limit curl applies its
  // own default of 300 seconds.
  if (options_.total_limit) {
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_limit->count()));
  }
  if (options_.connect_limit) {
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_limit->count()));
  }
  for (const Header& h : request_.headers) {
    header_list_ = curl_slist_append(header_list_, (h.name + ": " + h.value).c_str());
  }
  // No "Expect: 100-continue" wait before a larger body.
  header_list_ = curl_slist_append(header_list_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, header_list_);
  // A GET leaves here, so a body set on it is not sent.
  if (request_.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request_.method != "POST")
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  // A POST takes this path even when empty, so that it goes out with a length of 0. For another
  // method with a body, such as PUT, these options supply the body while CUSTOMREQUEST supplies
  // the method name.
  if (request_.method == "POST" || !request_.body.empty()) {
    // curl keeps this pointer and does not copy the bytes: request_.body must stay unchanged until
    // the easy handle is freed.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_.body.data());
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request_.body.size()));
  }
}

void Exchange::set_callbacks() {
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Exchange::socket_cb);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Exchange::timer_cb);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETFUNCTION, &Exchange::open_socket_cb);
  curl_easy_setopt(easy_, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETFUNCTION, &Exchange::close_socket_cb);
  curl_easy_setopt(easy_, CURLOPT_CLOSESOCKETDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Exchange::header_cb);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Exchange::body_cb);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
}

// Order: the easy handle leaves the multi handle (curl closes its sockets
// through close_socket), both are freed, then whatever is still watched is
// let go; waits still queued find their watch gone and do nothing.
void Exchange::teardown() {
  // Set before curl is touched: cleanup calls back into on_socket and on_timer, which must then
  // start no new wait. From the destructor, shared_from_this would throw. The null checks let the
  // destructor repeat a teardown that run has already done.
  done_ = true;
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  easy_ = nullptr;
  multi_ = nullptr;
  while (!watches_.empty()) drop_watch(watches_.begin()->first);
  timer_.cancel();
  if (header_list_ != nullptr) wipe_and_free(header_list_);
  header_list_ = nullptr;
  for (Header& h : request_.headers) wipe_text(h.value);
}

// Without a whole final head there is no response, even when curl counts
// the exchange as done (a server that closes in the middle of the head).
Result<Response, Error> Exchange::result() const {
  // With a connect limit of 5 s and a total of 30 s, a time-out before the connection is ready
  // reports Send, and one after it, while still waiting for the head, reports TimedOut.
  if (!head_done_) {
    bool total_passed = code_ == CURLE_OPERATION_TIMEDOUT && !connect_limit_passed();
    return fail(error_of(total_passed ? ErrorKind::TimedOut : ErrorKind::Send));
  }
  // Once the head is whole, a failure no longer hides the response: status, headers and the part
  // of the body received are returned with body_error set.
  Response response{status_, headers_, body_, std::nullopt};
  // Tested first, because refusing the data also makes curl report a write error, which would
  // otherwise read as a plain Body error.
  if (too_large_) {
    response.body_error = error_of(ErrorKind::BodyTooLarge);
  } else if (code_ == CURLE_OPERATION_TIMEDOUT) {
    response.body_error = error_of(ErrorKind::TimedOut);
  } else if (code_ != CURLE_OK) {
    response.body_error = error_of(ErrorKind::Body);
  }
  return response;
}

// A time-out before the connection was made (TCP, then TLS) is the connect
// limit's when that limit is the shorter one.
bool Exchange::connect_limit_passed() const {
  if (code_ != CURLE_OPERATION_TIMEDOUT || connected_ || !options_.connect_limit) return false;
  // Equal limits count as the total one, so that case is reported as TimedOut.
  return !options_.total_limit || *options_.connect_limit < *options_.total_limit;
}

Error Exchange::error_of(ErrorKind kind) const {
  std::string url = " for url (" + url_ + ")";
  switch (kind) {
    case ErrorKind::Builder:
      return {kind, "builder error"};
    case ErrorKind::Send:
      return {kind, "error sending request" + url};
    case ErrorKind::TimedOut:
      return {kind, "operation timed out" + url};
    case ErrorKind::Body:
      return {kind, "error reading response body" + url};
    case ErrorKind::BodyTooLarge:
      // The limit is dereferenced unchecked: this kind may be used only when max_body_bytes is
      // set, as it is wherever too_large_ becomes true.
      return {kind, "response body is larger than " + std::to_string(*options_.max_body_bytes) +
                        " bytes" + url};
  }
  return {kind, "error sending request" + url};
}

// ---- curl's callbacks ----

int Exchange::socket_cb(CURL*, curl_socket_t fd, int what, void* self, void*) {
  static_cast<Exchange*>(self)->on_socket(fd, what);
  return 0;
}

int Exchange::timer_cb(CURLM*, long timeout_ms, void* self) {
  static_cast<Exchange*>(self)->on_timer(timeout_ms);
  return 0;
}

curl_socket_t Exchange::open_socket_cb(void* self, curlsocktype, curl_sockaddr* address) {
  return static_cast<Exchange*>(self)->open_socket(*address);
}

int Exchange::close_socket_cb(void* self, curl_socket_t fd) {
  static_cast<Exchange*>(self)->close_socket(fd);
  return 0;
}

std::size_t Exchange::header_cb(char* data, std::size_t size, std::size_t count, void* self) {
  std::size_t n = size * count;
  // Any count other than n makes curl end the transfer with a write error; this is how on_header
  // and on_body stop an exchange.
  return static_cast<Exchange*>(self)->on_header({data, n}) ? n : 0;
}

std::size_t Exchange::body_cb(char* data, std::size_t size, std::size_t count, void* self) {
  std::size_t n = size * count;
  return static_cast<Exchange*>(self)->on_body({data, n}) ? n : 0;
}

void Exchange::on_socket(curl_socket_t fd, int what) {
  auto it = watches_.find(fd);
  if (what == CURL_POLL_REMOVE || done_) {
    if (it == watches_.end()) return;
    it->second->want = 0;
    // An owned socket stays in the map after curl stops polling it, since curl may ask for it
    // again and will close it through close_socket. One that curl opened itself is let go now,
    // before curl closes it.
    if (!it->second->owned) drop_watch(fd);
    return;
  }
  if (it == watches_.end()) {
    auto watch = std::make_shared<Watch>(strand_);
    std::error_code ec;
    watch->descriptor.assign(fd, ec);
    if (ec) return;
    it = watches_.emplace(fd, std::move(watch)).first;
  }
  it->second->want = what;
  arm(it->second);
}

void Exchange::on_timer(long timeout_ms) {
  timer_.cancel();
  // A negative time-out is curl's request to delete the timer, which the cancel above has done.
  if (timeout_ms < 0 || done_) return;
  timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  // Even a time-out of 0 goes through the timer: curl may not be re-entered from inside its own
  // callback.
  timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
    if (!ec && !self->done_) self->act(CURL_SOCKET_TIMEOUT, 0);
  });
}

curl_socket_t Exchange::open_socket(const curl_sockaddr& address) {
  int fd = ::socket(address.family, address.socktype | SOCK_CLOEXEC, address.protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  bool tcp =
      (address.family == AF_INET || address.family == AF_INET6) && address.socktype == SOCK_STREAM;
  if (tcp && options_.keep_alive) set_keep_alive(fd, *options_.keep_alive);
  if (watches_.count(fd) != 0) drop_watch(fd);  // a stale entry of a number now reused
  auto watch = std::make_shared<Watch>(strand_);
  // Marks the descriptor as ours to close; watches made in on_socket leave this unset.
  watch->owned = true;
  std::error_code ec;
  watch->descriptor.assign(fd, ec);
  if (ec) {
    ::close(fd);
    return CURL_SOCKET_BAD;
  }
  watches_.emplace(fd, std::move(watch));
  return fd;
}

void Exchange::close_socket(curl_socket_t fd) {
  if (watches_.count(fd) != 0) {
    drop_watch(fd);
  } else {
    ::close(fd);
  }
}

// Lets a socket go: an owned one is closed, curl's own is only released.
void Exchange::drop_watch(curl_socket_t fd) {
  auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  // Queued waits share the watch, so it outlives its map entry, and gone tells them not to act on
  // a descriptor number that may already belong to another socket.
  WatchPtr watch = std::move(it->second);
  watches_.erase(it);
  watch->gone = true;
  std::error_code ec;
  if (watch->owned) {
    watch->descriptor.close(ec);
  } else {
    watch->descriptor.release();
  }
}

// A wait is queued per direction curl wants and none is queued yet. A wait
// that completes after curl stopped wanting its direction does nothing.
void Exchange::arm(const WatchPtr& watch) {
  // The captured references keep both the exchange and the watch alive until the wait completes or
  // is cancelled.
  auto self = shared_from_this();
  if ((watch->want & CURL_POLL_IN) && !watch->reading) {
    watch->reading = true;
    watch->descriptor.async_wait(
        asio::posix::stream_descriptor::wait_read,
        [self, watch](const std::error_code& ec) { self->on_ready(watch, true, ec); });
  }
  if ((watch->want & CURL_POLL_OUT) && !watch->writing) {
    watch->writing = true;
    watch->descriptor.async_wait(
        asio::posix::stream_descriptor::wait_write,
        [self, watch](const std::error_code& ec) { self->on_ready(watch, false, ec); });
  }
}

void Exchange::on_ready(const WatchPtr& watch, bool read, const std::error_code& ec) {
  (read ? watch->reading : watch->writing) = false;
  if (watch->gone || done_) return;
  if (!(watch->want & (read ? CURL_POLL_IN : CURL_POLL_OUT))) return;
  int events = ec ? CURL_CSELECT_ERR : (read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
  act(watch->descriptor.native_handle(), events);
  // An asio wait fires once, so it is queued again for as long as curl wants the direction. curl
  // may have dropped the socket or finished during act, hence the second check.
  if (!watch->gone && !done_) arm(watch);
}

void Exchange::act(curl_socket_t fd, int events) {
  int running = 0;
  curl_multi_socket_action(multi_, fd, events, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    code_ = msg->data.result;
    curl_off_t ready_us = 0;  // until the request could be sent: connected, TLS done
    // Read now because teardown frees the easy handle before connect_limit_passed needs the
    // answer.
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &ready_us);
    connected_ = ready_us > 0;
    done_ = true;
    done_signal_.cancel();
  }
}

// ---- the response ----

bool Exchange::on_header(std::string_view line) {
  head_bytes_ += line.size();
  // Checked before head_done_, so trailers count towards the limit too.
  if (head_bytes_ > kMaxHeadBytes) return false;
  if (head_done_) return true;  // trailers after a chunked body
  if (line.substr(0, 5) == "HTTP/") {
    headers_.clear();  // a new response head (after an interim one)
    return true;
  }
  if (line == "\r\n" || line == "\n") return on_head_end();
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  headers_.push_back({std::string(trim_blanks(line.substr(0, colon))),
                      std::string(trim_blanks(line.substr(colon + 1)))});
  return true;
}

bool Exchange::on_head_end() {
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  // head_done_ stays false here, so the next status line starts the header list afresh.
  if (code < 200) return true;  // an interim response: the final one follows
  status_ = static_cast<int>(code);
  head_done_ = true;
  curl_off_t declared = -1;
  curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  // A declared length over the limit ends the exchange before any body is read: with a limit of
  // 1000, 1001 is refused and 1000 passes. An unknown length is -1 and is left to on_body.
  if (options_.max_body_bytes && declared > 0 && has_body(request_.method, status_) &&
      static_cast<std::size_t>(declared) > *options_.max_body_bytes) {
    too_large_ = true;
    return false;
  }
  return true;
}

bool Exchange::on_body(std::string_view data) {
  // Counts what actually arrives, which also covers bodies with no declared length. With a limit
  // of 10 and 8 bytes held, a piece of 2 fits; a piece of 3 is refused whole and the 8 remain.
  if (options_.max_body_bytes && body_.size() + data.size() > *options_.max_body_bytes) {
    too_large_ = true;
    return false;
  }
  body_.append(data);
  return true;
}

}  // namespace quarnel::http::detail
