#include "ssh/connect.h"

#include <libssh/libssh.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "lib/runtime.h"
#include "lib/unicode_text.h"
#include "lib/uuid.h"
#include "lib/wipe.h"
#include "profiles/profile_secret.h"
#include "ssh/known_hosts.h"
#include "ssh/session_io.h"

namespace quarnel {

namespace {

using detail::Clock;
using detail::ConnectionCore;
using detail::Strand;

// The algorithm lists offered, in order of preference. libssh 0.10 cannot
// speak "diffie-hellman-group17-sha512" and "diffie-hellman-group15-sha512",
// so they are left out of the key exchange list; it adds the two client
// indicators "ext-info-c" and "kex-strict-c-v00@openssh.com" to that list by
// itself, after the names given here.
constexpr const char* kKex =
    "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group-exchange-sha256,"
    "diffie-hellman-group18-sha512,diffie-hellman-group16-sha512,diffie-hellman-group14-sha256";
constexpr std::string_view kHostKeys[] = {"ssh-ed25519",
                                          "ecdsa-sha2-nistp256",
                                          "ecdsa-sha2-nistp384",
                                          "ecdsa-sha2-nistp521",
                                          "rsa-sha2-512",
                                          "rsa-sha2-256",
                                          "ssh-rsa"};
// libssh offers first the host-key types that it finds for the host in its
// own known-hosts files: by default the OS user's ~/.ssh/known_hosts (the
// home from the user database) and /etc/ssh/ssh_known_hosts. Neither is the
// program's store, so libssh is given an empty file for both, and the order
// is the program's alone (host_key_order).
constexpr const char* kNoKnownHosts = "/dev/null";
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256,"
    "hmac-sha1-etm@openssh.com,hmac-sha1";
constexpr const char* kCompression = "none,zlib,zlib@openssh.com";
// Public-key signatures: the RSA hash follows the server's "server-sig-algs"
// (SHA-512, else SHA-256, else "ssh-rsa" with SHA-1), which libssh reads
// before the first authentication request.
constexpr const char* kPubkeyTypes =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";

const char* kTimedOut = "connection timed out";

std::string lib_error(ssh_session s) {
  const char* text = ssh_get_error(s);
  return text != nullptr && *text != '\0' ? text : "unknown error";
}

void init_libssh_once() {
  static const bool done = [] {
    ssh_init();
    return true;
  }();
  (void)done;
}

// The host-key algorithms to offer: those of the key types that the store
// holds for the host first, then the others, each part in kHostKeys' order.
// A server with several host keys then presents the one recorded.
std::string host_key_order(const std::vector<std::string>& recorded) {
  std::string first, rest;
  for (std::string_view name : kHostKeys) {
    std::string_view type = name.rfind("rsa-sha2-", 0) == 0 ? "ssh-rsa" : name;
    std::string& part =
        std::find(recorded.begin(), recorded.end(), type) != recorded.end() ? first : rest;
    if (!part.empty()) part += ',';
    part += name;
  }
  if (first.empty() || rest.empty()) return first + rest;
  return first + "," + rest;
}

bool set_options(ssh_session s, const std::string& host, std::uint16_t port, int fd,
                 const std::string& host_keys) {
  unsigned int p = port;
  int no = 0;
  return ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str()) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_PORT, &p) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, kNoKnownHosts) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, kNoKnownHosts) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, kKex) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, host_keys.c_str()) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, kMacs) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, kMacs) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, kCompression) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, kCompression) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, kPubkeyTypes) == SSH_OK &&
         ssh_options_set(s, SSH_OPTIONS_FD, &fd) == SSH_OK;
}

// Small packets (keystrokes, SFTP requests, window adjustments) go out at
// once instead of waiting for the peer's delayed acknowledgement of the last
// one. A failure only costs latency, so it is ignored.
void set_no_delay(asio::ip::tcp::socket& sock) {
  int one = 1;
  (void)::setsockopt(sock.native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The error of a host key that the store does not accept; none for a key
// that is known or was just recorded.
std::optional<AppError> host_key_refusal(HostKeyVerdict verdict, const std::string& host,
                                         std::uint16_t port) {
  const std::string where = host + ":" + std::to_string(port);
  switch (verdict) {
    case HostKeyVerdict::Changed:
      return AppError::ssh("host key for " + where + " does not match the known key");
    case HostKeyVerdict::Revoked:
      return AppError::ssh("host key for " + where + " is revoked");
    case HostKeyVerdict::Busy:
      return AppError::ssh(kTimedOut);
    case HostKeyVerdict::Known:
    case HostKeyVerdict::Recorded:
      break;
  }
  return std::nullopt;
}

// Resolution runs on the blocking pool; the wait for it is bounded by the
// deadline, and a late answer is dropped.
asio::awaitable<std::optional<Result<std::vector<asio::ip::tcp::endpoint>, AppError>>>
resolve_until(Strand strand, const Resolver& resolver, std::string host, std::uint16_t port,
              Clock::time_point deadline) {
  using R = Result<std::vector<asio::ip::tcp::endpoint>, AppError>;
  struct Job {
    std::optional<R> result;
    asio::steady_timer timer;
    explicit Job(Strand s, Clock::time_point d) : timer(s, d) {}
  };
  auto job = std::make_shared<Job>(strand, deadline);
  Resolver fn = resolver ? resolver : Resolver(system_resolve);
  asio::post(Runtime::get().blocking_pool(), [job, strand, fn, host, port]() {
    R r = fn(host, port);
    asio::post(strand, [job, r = std::move(r)]() mutable {
      job->result.emplace(std::move(r));
      job->timer.cancel();
    });
  });
  asio::error_code ec;
  co_await job->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  co_return std::move(job->result);
}

asio::awaitable<AppResult<std::shared_ptr<SshConnection>>> open_transport_here(
    Strand strand, std::string host, std::uint16_t port, ConnectOptions options) {
  init_libssh_once();
  const auto deadline = Clock::now() + options.connect_limit;
  auto timed_out = [&] { return Clock::now() >= deadline; };

  std::filesystem::path store = options.known_hosts;
  if (store.empty()) {
    auto dir = app_config_dir();
    if (!dir) co_return fail(std::move(dir).error());
    store = *dir / "known_hosts";
  }
  // What the store holds for the host decides the host-key order. A store
  // that cannot be read only leaves the default order: the host-key check
  // below reports it.
  auto stored = co_await run_blocking([&]() { return read_whole_file(store); });
  const std::string host_keys =
      host_key_order(stored ? known_hosts_key_types(*stored, known_hosts_host_field(host, port))
                            : std::vector<std::string>{});

  // Resolve, then try each address in order.
  auto resolved = co_await resolve_until(strand, options.resolve, host, port, deadline);
  if (!resolved) co_return fail(AppError::ssh(kTimedOut));
  if (!*resolved) co_return fail(std::move(*resolved).error());
  const auto& endpoints = resolved->value();
  if (endpoints.empty()) co_return fail(AppError::ssh_protocol("could not resolve to any address"));

  asio::ip::tcp::socket sock(strand);
  asio::error_code last;
  bool connected = false;
  for (const auto& ep : endpoints) {
    sock = asio::ip::tcp::socket(strand);
    asio::steady_timer limit(strand, deadline);
    limit.async_wait([&sock](const asio::error_code& ec) {
      if (!ec) {
        asio::error_code ignored;
        sock.cancel(ignored);
      }
    });
    asio::error_code ec;
    co_await sock.async_connect(ep, asio::redirect_error(asio::use_awaitable, ec));
    limit.cancel();
    if (timed_out()) co_return fail(AppError::ssh(kTimedOut));
    if (!ec) {
      connected = true;
      break;
    }
    last = ec;
  }
  if (!connected) co_return fail(AppError::ssh_protocol(last.message()));
  set_no_delay(sock);

  // The SSH transport on the connected socket.
  ssh_session s = ssh_new();
  if (s == nullptr) co_return fail(AppError::ssh_protocol("cannot create a session"));
  auto core = std::make_shared<ConnectionCore>(strand);
  int fd = sock.release();
  if (!set_options(s, host, port, fd, host_keys)) {
    std::string err = lib_error(s);
    ::close(fd);
    ssh_free(s);
    co_return fail(AppError::ssh_protocol(err));
  }
  if (!core->adopt(s, fd)) co_return fail(AppError::io_errno(errno));
  ssh_set_blocking(s, 0);
  for (;;) {
    int rc = ssh_connect(s);
    core->keep_non_blocking();
    if (rc == SSH_OK) break;
    if (rc == SSH_ERROR) co_return fail(AppError::ssh_protocol(lib_error(s)));
    if (timed_out()) co_return fail(AppError::ssh(kTimedOut));
    co_await core->wait_socket(deadline);
    if (timed_out()) co_return fail(AppError::ssh(kTimedOut));
  }

  // The server's host key against the store.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK)
    co_return fail(AppError::ssh_protocol(lib_error(s)));
  HostKey host_key;
  host_key.algorithm = ssh_key_type_to_char(ssh_key_type(key));
  char* b64 = nullptr;
  int exported = ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  if (exported != SSH_OK || b64 == nullptr)
    co_return fail(AppError::ssh_protocol("cannot read the server's host key"));
  host_key.base64 = b64;
  ssh_string_free_char(b64);

  auto verdict = co_await run_blocking(
      [&]() { return check_host_key(store, host, port, host_key, deadline); });
  if (!verdict) co_return fail(std::move(verdict).error());
  if (auto refused = host_key_refusal(*verdict, host, port)) co_return fail(std::move(*refused));
  if (timed_out()) co_return fail(AppError::ssh(kTimedOut));

  core->start(options.keepalive);
  co_return std::make_shared<SshConnection>(core);
}

// Runs a non-blocking libssh call until it stops answering "again", or
// until the deadline, when it gives `again`.
template <class Call>
asio::awaitable<int> until_done(ConnectionCore& core, int again, Call call,
                                Clock::time_point deadline = Clock::time_point::max()) {
  for (;;) {
    int rc = call();
    core.after_io();
    if (rc != again || core.dead() || Clock::now() >= deadline) co_return rc;
    co_await core.wait_changed_until(deadline);
  }
}

// Whether a key file's text says that it is protected by a pass phrase.
bool key_is_encrypted(const std::string& text) {
  if (text.find("ENCRYPTED") != std::string::npos) return true;  // PEM forms
  const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
  auto at = text.find(begin);
  if (at == std::string::npos) return false;
  std::string body;
  for (std::size_t i = at + begin.size(); i < text.size() && text[i] != '-'; ++i) {
    if (!std::isspace(static_cast<unsigned char>(text[i]))) body.push_back(text[i]);
  }
  // "openssh-key-v1\0" then the cipher name, a string that is "none" when
  // the key is in the clear: its base64 form starts with this prefix.
  return body.rfind("b3BlbnNzaC1rZXktdjEAAAAABG5vbmU", 0) != 0;
}

// A key path as typed in the profile: a leading "~/" (or a lone "~") stands
// for the user's home folder, as OpenSSH's own tools read it. "~user" forms
// and paths without the prefix are used as they are.
std::string expand_home(const std::string& path) {
  if (path != "~" && path.rfind("~/", 0) != 0) return path;
  const std::filesystem::path home = user_home_dir();
  if (home.empty()) return path;
  if (path == "~") return home.string();
  return (home / path.substr(2)).string();
}

AppResult<ssh_key> load_private_key(const std::string& typed_path,
                                    const std::optional<std::string>& pass) {
  auto read = read_whole_file(expand_home(typed_path));
  if (!read) return fail(AppError::ssh("failed to load private key: " + read.error().detail()));
  std::string text = std::move(read).value();
  ssh_key key = nullptr;
  int rc = ssh_pki_import_privkey_base64(text.c_str(), pass ? pass->c_str() : nullptr, nullptr,
                                         nullptr, &key);
  const bool encrypted = rc != SSH_OK && key_is_encrypted(text);
  std::fill(text.begin(), text.end(), '\0');
  if (rc == SSH_OK) return key;
  std::string why;
  if (encrypted) {
    why = pass ? "wrong pass phrase" : "the key is protected by a pass phrase and none is stored";
  } else {
    why = "unsupported or malformed key file";
  }
  return fail(AppError::ssh("failed to load private key: " + why));
}

// The typed password, the stored secret and every copy of them are wiped
// once used, whatever the outcome.
asio::awaitable<AppResult<Unit>> authenticate(ConnectionCore& core, const Profile& profile,
                                              const std::string& user,
                                              std::optional<std::string>& password,
                                              const SecretSource& secrets) {
  SecretWipe typed(password);
  ssh_session s = core.session();
  int rc = SSH_AUTH_ERROR;
  if (profile.auth_type == "privateKey") {
    if (!profile.key_path) co_return fail(AppError::ssh("private key path is not set"));
    auto secret = co_await run_blocking([&]() { return secrets(profile.id); });
    if (!secret) co_return fail(std::move(secret).error());
    SecretWipe pass_phrase(*secret);
    auto key =
        co_await run_blocking([&]() { return load_private_key(*profile.key_path, *secret); });
    if (!key) co_return fail(std::move(key).error());
    ssh_key k = *key;
    rc = co_await until_done(core, SSH_AUTH_AGAIN,
                             [&] { return ssh_userauth_publickey(s, user.c_str(), k); });
    ssh_key_free(k);
  } else {
    auto secret = co_await run_blocking([&]() { return secrets(profile.id); });
    if (!secret) co_return fail(std::move(secret).error());
    SecretWipe stored(*secret);
    std::optional<std::string> pw;
    SecretWipe used(pw);
    if (password && !password->empty()) {
      pw = password;
    } else if (*secret) {
      pw = **secret;
    }
    if (!pw) co_return fail(AppError::ssh("no password stored for this profile"));
    rc = co_await until_done(core, SSH_AUTH_AGAIN,
                             [&] { return ssh_userauth_password(s, user.c_str(), pw->c_str()); });
  }
  if (core.dead()) co_return fail(AppError::ssh_protocol(core.end_reason()));
  if (rc == SSH_AUTH_SUCCESS) co_return Unit{};
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL)
    co_return fail(AppError::ssh("authentication failed"));
  co_return fail(AppError::ssh_protocol(lib_error(s)));
}

// A refused channel request is not a failure of connect: the session goes on
// and the I/O task passes over the refusal. Anything else is.
bool request_failed(ConnectionCore& core, int rc) {
  if (rc == SSH_OK) return false;
  if (core.dead()) return true;
  return ssh_get_error_code(core.session()) != SSH_REQUEST_DENIED;
}

// The channel open and the two requests each wait for the server's reply
// (libssh sends a channel's next request only once the last one is
// answered), all of them under one limit: a server that keeps the
// connection up (it answers keep-alives) but never replies fails the
// connect with "connection timed out" instead of holding it for good.
asio::awaitable<AppResult<std::shared_ptr<detail::ChannelCore>>> open_shell(
    std::shared_ptr<ConnectionCore> core, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  ssh_session s = core->session();
  ssh_channel raw = ssh_channel_new(s);
  if (raw == nullptr) co_return fail(AppError::ssh_protocol(lib_error(s)));
  auto ch = std::make_shared<detail::ChannelCore>(core, raw);
  int rc = co_await until_done(
      *core, SSH_AGAIN, [&] { return ch->raw() ? ssh_channel_open_session(ch->raw()) : SSH_ERROR; },
      deadline);
  if (rc == SSH_AGAIN && !core->dead()) co_return fail(AppError::ssh(kTimedOut));
  if (rc != SSH_OK || core->dead()) {
    co_return fail(AppError::ssh_protocol(core->dead() ? core->end_reason() : lib_error(s)));
  }
  // From here on every data message is kept, with its boundaries.
  ch->install_message_callbacks();
  // "xterm-256color", 80 by 24, no pixel size, an empty mode list.
  rc = co_await until_done(
      *core, SSH_AGAIN,
      [&] {
        return ch->raw() ? ssh_channel_request_pty_size(ch->raw(), "xterm-256color", 80, 24)
                         : SSH_ERROR;
      },
      deadline);
  if (rc == SSH_AGAIN && !core->dead()) co_return fail(AppError::ssh(kTimedOut));
  if (request_failed(*core, rc)) {
    co_return fail(AppError::ssh_protocol(core->dead() ? core->end_reason() : lib_error(s)));
  }
  rc = co_await until_done(
      *core, SSH_AGAIN,
      [&] { return ch->raw() ? ssh_channel_request_shell(ch->raw()) : SSH_ERROR; }, deadline);
  if (rc == SSH_AGAIN && !core->dead()) co_return fail(AppError::ssh(kTimedOut));
  if (request_failed(*core, rc)) {
    co_return fail(AppError::ssh_protocol(core->dead() ? core->end_reason() : lib_error(s)));
  }
  co_return ch;
}

asio::awaitable<AppResult<std::string>> connect_on_strand(std::shared_ptr<SshConnection> conn,
                                                          Profile profile, std::string user,
                                                          std::optional<std::string> password,
                                                          SecretSource secrets,
                                                          ConnectOptions options, EventSink* events,
                                                          std::shared_ptr<SshState> state) {
  SecretWipe typed(password);
  auto core = conn->core();
  auto authed = co_await authenticate(*core, profile, user, password, secrets);
  if (!authed) co_return fail(std::move(authed).error());
  auto shell_core = core;  // by name: see the note in session_io.cpp
  auto shell = co_await open_shell(std::move(shell_core), options.connect_limit);
  if (!shell) co_return fail(std::move(shell).error());

  std::string id = new_uuid_v4();
  auto queue = std::make_shared<RequestQueue>();
  auto flow = std::make_shared<OutputFlow>(options.output_limit);
  state->insert_session(id, SessionHandle{RequestSender(queue), conn, flow});

  SessionIoArgs io;
  io.events = events;
  io.output_event = "ssh-output-" + id;
  io.id = id;
  io.closed_event = "ssh-closed-" + id;
  io.queue = std::move(queue);
  io.channel = std::move(shell).value();
  io.connection = std::move(conn);
  io.state = std::move(state);
  io.flow = std::move(flow);
  start_session_io(std::move(io));
  co_return id;
}

}  // namespace

SecretWipe::~SecretWipe() {
  if (secret_) wipe_text(*secret_);
}

std::string settle_username(const std::optional<std::string>& typed, const Profile& profile) {
  if (typed) {
    std::string_view t = trim_white_space(*typed);
    if (!t.empty()) return std::string(t);
  }
  return profile.username;
}

Result<std::vector<asio::ip::tcp::endpoint>, AppError> system_resolve(const std::string& host,
                                                                      std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (rc == EAI_NONAME || rc == EAI_NODATA) return std::vector<asio::ip::tcp::endpoint>{};
    std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
    return fail(AppError::ssh_protocol("failed to lookup address information: " + why));
  }
  std::vector<asio::ip::tcp::endpoint> out;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    asio::ip::tcp::endpoint ep;
    if (ai->ai_addrlen > ep.capacity()) continue;
    std::memcpy(ep.data(), ai->ai_addr, ai->ai_addrlen);
    ep.resize(ai->ai_addrlen);
    out.push_back(ep);
  }
  ::freeaddrinfo(list);
  return out;
}

asio::awaitable<AppResult<std::shared_ptr<SshConnection>>> open_transport(
    const std::string& host, std::uint16_t port, const ConnectOptions& options) {
  // A lane: the connection's packets are read, processed and handed to their
  // waiters on one thread, without a hop between workers per step.
  Strand strand = asio::make_strand(Runtime::get().lane());
  co_return co_await detail::run_on(strand, open_transport_here(strand, host, port, options));
}

asio::awaitable<AppResult<std::string>> connect_profile(Profile profile,
                                                        std::optional<std::string> username,
                                                        std::optional<std::string> password,
                                                        SecretSource secrets,
                                                        ConnectOptions options, EventSink* events,
                                                        std::shared_ptr<SshState> state) {
  SecretWipe typed(password);  // also what the move below leaves behind
  std::string user = settle_username(username, profile);
  if (user.empty()) co_return fail(AppError::ssh("username is required"));
  auto conn = co_await open_transport(profile.host, profile.port, options);
  if (!conn) co_return fail(std::move(conn).error());
  auto strand = conn.value()->core()->strand();
  co_return co_await detail::run_on(
      strand, connect_on_strand(std::move(conn).value(), std::move(profile), std::move(user),
                                std::move(password), std::move(secrets), std::move(options), events,
                                std::move(state)));
}

asio::awaitable<AppResult<std::string>> connect_session(std::string profile_id,
                                                        std::optional<std::string> username,
                                                        std::optional<std::string> password,
                                                        EventSink* events,
                                                        std::shared_ptr<SshState> state) {
  SecretWipe typed(password);
  auto profile = co_await run_blocking([&]() { return find_profile(profile_id); });
  if (!profile) co_return fail(std::move(profile).error());
  SecretSource secrets = [](std::string_view id) { return profile_secret_get(id); };
  // Named, not a temporary (GCC 12: see the root CMakeLists.txt).
  ConnectOptions options;
  co_return co_await connect_profile(std::move(profile).value(), std::move(username),
                                     std::move(password), std::move(secrets), std::move(options),
                                     events, std::move(state));
}

}  // namespace quarnel
