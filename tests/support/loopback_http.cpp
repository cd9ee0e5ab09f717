#include "support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace quarnel::test {

namespace {

// The redirection joins the last command's error text to the captured output, so a failing openssl
// call explains itself in the exception.
void run_or_throw(const std::string& command) {
  std::string out;
  if (run_command(command + " 2>&1", &out) != 0) {
    throw std::runtime_error("command failed: " + command + "\n" + out);
  }
}

int listen_loopback(std::uint16_t* port, int backlog = 512) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0 from the zeroed struct, which makes bind choose a free one; getsockname then
  // writes the chosen port back into addr.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// The socket blocks, so connect returns once the kernel has settled the handshake, and the
// listening side need not have called accept for that. The caller owns the descriptor.
int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  return fd;
}

// A request head has arrived, and its body when it declares a length.
bool holds_request(const std::string& received) {
  auto end = received.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  auto at = received.find("Content-Length: ");
  // A match past the blank line belongs to the body and is not a header, so the request counts as
  // complete with its head.
  if (at == std::string::npos || at > end) return true;
  // The header name, colon and space take 16 characters, and stoul stops at the line's end. With
  // the blank line at offset 60 and a length of 5, the request is whole at 60 + 4 + 5 = 69 bytes.
  std::size_t length = std::stoul(received.substr(at + 16));
  return received.size() >= end + 4 + length;
}

}  // namespace

TestCa::TestCa() : dir_("quarnel-test-ca") {
  std::string d = dir_.path().string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before openssl reads it below.
  std::ofstream(dir_.path() / "server.ext")
      << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
         "extendedKeyUsage=serverAuth\n";
  // With -nodes the keys are written unencrypted, so no passphrase prompt can block the test.
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run_or_throw("cd " + d + " && openssl req -x509" + ec +
               " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Quarnel Test CA'"
               " -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign");
  run_or_throw("cd " + d + " && openssl req" + ec +
               " -keyout server.key -out server.csr -subj /CN=localhost");
  // Signing needs the CA files and the request from the two commands above; the subject names come
  // from server.ext.
  run_or_throw("cd " + d +
               " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key"
               " -CAcreateserial -out server.pem -days 2 -extfile server.ext");
}

HttpServer::HttpServer() : server_(std::make_unique<httplib::Server>()) {}

HttpServer::HttpServer(const TestCa& ca)
    : server_(std::make_unique<httplib::SSLServer>(ca.cert_file().c_str(), ca.key_file().c_str())),
      tls_(true) {}

// Stopping first makes listen_after_bind return, without which the join would block. The thread is
// not joinable if start() never got as far as creating it.
HttpServer::~HttpServer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpServer::start() {
  // Binding on the caller's thread makes the port known, and a failure throwable, before the
  // serving thread exists.
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind the test HTTP server");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string HttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpServer::localhost_url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_) + path;
}

FullListener::FullListener() {
  // Linux treats the accept queue as full only once it holds more than the backlog, so a backlog
  // of 0 still admits one connection.
  listen_fd_ = listen_loopback(&port_, 0);
  queued_fd_ = connect_loopback(port_);  // completes at once into the queue of one
}

FullListener::~FullListener() {
  ::close(queued_fd_);
  ::close(listen_fd_);
}

std::string FullListener::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

HeldServer::HeldServer() {
  listen_fd_ = listen_loopback(&port_);
  // Started last, because loop() reads listen_fd_ at once.
  thread_ = std::thread([this] { loop(); });
}

HeldServer::~HeldServer() {
  // The loop checks this flag on each pass and its poll lasts at most 20 ms. The listening socket
  // is closed only after the join, since the thread still polls it.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::string HeldServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool HeldServer::wait_for_requests(int n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requests_.load() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int HeldServer::accepted_before_probe() {
  int before = accepted_.load();
  int probe = connect_loopback(port_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The probe is the last connection in the listen queue; once the count
  // moves past every connection made before it, it has been accepted.
  while (accepted_.load() <= before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(probe);
  return accepted_.load() - 1;
}

std::vector<std::string> HeldServer::requests() const {
  std::lock_guard lock(mutex_);
  return complete_;
}

void HeldServer::answer_all(const std::string& response) {
  // Nothing is sent from here: the polling thread picks the response up on a later pass. An empty
  // response leaves the connections held.
  std::lock_guard lock(mutex_);
  response_ = response;
}

// One thread polls the listening socket and every connection: it accepts,
// reads what arrives, and once a response is set answers each complete
// request and then waits for the client to close.
void HeldServer::loop() {
  std::vector<Connection> conns;
  while (!stop_) {
    // Rebuilt on each pass because connections come and go; the listening socket stays at index 0.
    // The 20 ms timeout below lets the loop notice stop_ or a new response without any traffic.
    std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
    for (auto& c : conns) fds.push_back({c.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), 20);
    if (fds[0].revents & POLLIN) {
      // One accept per pass is enough: connections still queued make the next poll return
      // immediately.
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        conns.push_back({fd, {}});
        ++accepted_;
      }
    }
    // Serves quiet connections too, since an answer may have become due without new input. Closed
    // ones are marked with fd -1 and erased only after this loop, which keeps the indexes valid.
    for (std::size_t i = 0; i < conns.size(); ++i) serve(conns[i]);
    std::erase_if(conns, [](const Connection& c) { return c.fd < 0; });
  }
  for (auto& c : conns) ::close(c.fd);
}

void HeldServer::serve(Connection& c) {
  char buf[16384];
  pollfd p{c.fd, POLLIN, 0};
  // The zero timeout drains what has arrived without letting one idle client block the others.
  while (::poll(&p, 1, 0) > 0) {
    ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n <= 0) {
      ::close(c.fd);
      c.fd = -1;
      return;
    }
    bool had = holds_request(c.received);
    c.received.append(buf, static_cast<std::size_t>(n));
    // Only the step from incomplete to complete counts, so a connection adds at most one request
    // however many more bytes follow. The list grows before the counter, so once
    // wait_for_requests(n) succeeds, requests() holds at least n entries.
    if (!had && holds_request(c.received)) {
      std::lock_guard lock(mutex_);
      complete_.push_back(c.received);
      ++requests_;
    }
  }
  std::lock_guard lock(mutex_);
  // The answered flag limits each connection to one response. Shutting down only the sending side
  // gives the client an end of stream while its own close can still be read above.
  if (!c.answered && !response_.empty() && holds_request(c.received)) {
    ::send(c.fd, response_.data(), response_.size(), MSG_NOSIGNAL);
    ::shutdown(c.fd, SHUT_WR);
    c.answered = true;
  }
}

}  // namespace quarnel::test
