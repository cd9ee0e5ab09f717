// Test support: HTTP servers on 127.0.0.1 for the HTTP client and the
// commands that use it.
//
//   TestCa ca;                          // a CA and a localhost certificate
//   HttpServer server;                  // cpp-httplib, plain HTTP
//   HttpServer tls(ca);                 // HTTPS with the CA's certificate
//   server.handle().Post("/x", ...);    // routes, before start()
//   server.start(); server.url("/x");
//
//   HeldServer held;                    // accepts and never answers...
//   held.wait_for_requests(3);          // ...until told to:
//   held.answer_all("HTTP/1.1 200 OK\r\n...");
//
//   FullListener full;                  // a connect to it never completes
//
// Every server stops when it is destroyed.
#pragma once

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/sshd_fixture.h"

namespace quarnel::test {

// A test CA (ca.pem) and a certificate for localhost and 127.0.0.1 that it
// signed (server.pem, server.key), made with the openssl tool.
class TestCa {
 public:
  TestCa();
  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path cert_file() const { return dir_.path() / "server.pem"; }
  std::filesystem::path key_file() const { return dir_.path() / "server.key"; }

 private:
  TempDir dir_;
};

class HttpServer {
 public:
  HttpServer();                           // plain HTTP
  explicit HttpServer(const TestCa& ca);  // HTTPS
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& handle() { return *server_; }
  // Binds a free port on 127.0.0.1 and serves on a thread of its own (with
  // cpp-httplib's default pool of workers).
  void start();
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for a TLS server).
  std::string url(const std::string& path) const;
  // The same with "localhost" as the host (the certificate's name).
  std::string localhost_url(const std::string& path) const;

 private:
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A raw TCP server that accepts connections and reads what they send, but
// answers nothing until answer_all. Counts accepted connections and the
// request heads it has read.
class HeldServer {
 public:
  HeldServer();
  ~HeldServer();
  HeldServer(const HeldServer&) = delete;
  HeldServer& operator=(const HeldServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  int accepted() const { return accepted_.load(); }
  // Waits (up to 30 s) until n complete request heads have arrived.
  bool wait_for_requests(int n);
  // Connects to itself and waits until that connection is accepted: every
  // connection made before it has then been counted too. Returns accepted()
  // without the probe.
  int accepted_before_probe();
  // The bytes of every complete request so far, in arrival order.
  std::vector<std::string> requests() const;
  // Sends `response` on every connection holding a request, now and later,
  // then closes the connection's sending side.
  void answer_all(const std::string& response);

 private:
  struct Connection {
    int fd;
    std::string received;
    bool answered = false;
  };
  void loop();
  void serve(Connection& c);

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::string response_;               // guarded by mutex_
  std::vector<std::string> complete_;  // guarded by mutex_
  std::thread thread_;
};

// A listening socket on 127.0.0.1 whose accept queue is full (a backlog of
// none, one connection of its own in it, never accepted): the kernel drops
// the SYNs of any further connection, so connecting to it never completes.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  std::string url(const std::string& path) const;

 private:
  int listen_fd_ = -1;
  int queued_fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace quarnel::test
