// The client against a scripted peer of the tests' own, for what the OpenSSH
// server never does: entries without attributes, wrong answers, no answer,
// small limits, short reads, a peer that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

#include "sftp/sftp_file.h"
#include "sftp/sftp_listing.h"
#include "sftp/sftp_transfer.h"
#include "support/files.h"
#include "support/memory_figures.h"
#include "support/run_bounded.h"
#include "support/sftp_loopback_peer.h"
#include "support/temp_dir.h"

namespace quarnel::sftp {
namespace {

using test::LoopbackPeer;
using test::peak_rss_mib;
using test::PeerRequest;
using test::run_bounded;
using Packets = std::vector<std::vector<std::uint8_t>>;
namespace fs = std::filesystem;

std::string path_of(const PeerRequest& r) {
  PacketReader b = r.reader();
  return b.str();
}

using Entries = std::vector<std::pair<std::string, FileAttrs>>;

// A peer with one directory: every path resolves to "/d", it opens as the
// handle "H", each of its reads is answered by `readdir`, and it closes.
LoopbackPeer::Handler directory_peer(std::function<Packets(const PeerRequest&)> readdir) {
  return [readdir = std::move(readdir)](const PeerRequest& r) -> Packets {
    switch (r.type) {
      case packet::kRealpath:
        return {LoopbackPeer::name(r.id, {{"/d", {}}})};
      case packet::kOpendir:
        return {LoopbackPeer::handle(r.id, "H")};
      case packet::kReaddir:
        return readdir(r);
      case packet::kClose:
        return {LoopbackPeer::status(r.id, status::kOk, "")};
      default:
        return {LoopbackPeer::status(r.id, 8, "unsupported")};
    }
  };
}

// The directory lists the given entries, one directory read answer each.
LoopbackPeer::Handler listing_peer(Entries entries) {
  auto left = std::make_shared<Entries>(std::move(entries));
  return directory_peer([left](const PeerRequest& r) -> Packets {
    if (left->empty()) return {LoopbackPeer::status(r.id, status::kEof, "eof")};
    auto e = left->front();
    left->erase(left->begin());
    return {LoopbackPeer::name(r.id, {e, {".", {}}})};
  });
}

// The directory lists `total` entries ("e0", "e1", ...), `per_answer` in
// each directory read answer, before its end; SIZE_MAX never ends.
LoopbackPeer::Handler long_listing_peer(std::size_t per_answer, std::size_t total) {
  auto sent = std::make_shared<std::size_t>(0);
  return directory_peer([=](const PeerRequest& r) -> Packets {
    if (*sent >= total) return {LoopbackPeer::status(r.id, status::kEof, "eof")};
    Entries batch;
    for (std::size_t i = 0; i < per_answer && *sent < total; ++i) {
      batch.push_back({"e" + std::to_string((*sent)++), {}});
    }
    return {LoopbackPeer::name(r.id, batch)};
  });
}

// Waits up to 10 s for the peer to see the directory's handle closed, as the
// client does after a listing that fails.
void wait_for_close(LoopbackPeer& peer) {
  for (int i = 0; i < 1000 && peer.seen_types().back() != packet::kClose; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

template <class T>
AppResult<T> with_peer(LoopbackPeer& peer,
                       std::function<asio::awaitable<AppResult<T>>(SftpClient&)> body,
                       SftpClientOptions options = {}) {
  return run_bounded([&]() -> asio::awaitable<AppResult<T>> {
    auto s = co_await peer.open(options);
    if (!s) co_return fail(std::move(s).error());
    co_return co_await body(s->client());
  });
}

class SftpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(SftpClientTest, EntriesWithoutAttributesHaveDefaults) {
  FileAttrs timed;
  timed.permissions = 0100644;
  timed.size = 7;
  timed.atime = 1;
  timed.mtime = 1700000000;
  LoopbackPeer peer(LoopbackPeer::version(), listing_peer({{"bare", {}}, {"timed", timed}}));
  auto l = with_peer<SftpListing>(peer, [](SftpClient& c) { return list_directory(c, ""); });
  ASSERT_TRUE(l) << format_app_error(l.error());
  EXPECT_EQ(to_json_text(*l),
            R"({"path":"/d","entries":[{"name":"bare","isDir":false,"size":0,"modifiedUnix":null},)"
            R"({"name":"timed","isDir":false,"size":7,"modifiedUnix":1700000000}]})");
  // The directory read used the canonical path, and its handle was closed.
  auto seen = peer.seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1].type, packet::kRealpath);
  EXPECT_EQ(path_of(seen[1]), ".");
  EXPECT_EQ(seen[2].type, packet::kOpendir);
  EXPECT_EQ(path_of(seen[2]), "/d");
  EXPECT_EQ(seen.back().type, packet::kClose);
}

TEST_F(SftpClientTest, ErrorTextsOfWrongAnswers) {
  struct Case {
    const char* what;
    LoopbackPeer::Handler handler;
    const char* error;
  };
  const Case cases[] = {
      {"status with the server's message",
       [](const PeerRequest& r) -> Packets {
         return {LoopbackPeer::status(r.id, 3, "no entry for you")};
       },
       "sftp error: Permission denied: no entry for you"},
      {"a data packet as the answer to realpath",
       [](const PeerRequest& r) -> Packets {
         std::uint8_t b[1] = {0};
         return {LoopbackPeer::data(r.id, b)};
       },
       "sftp error: Unexpected packet"},
      {"a truncated name answer",
       [](const PeerRequest& r) -> Packets {
         PacketWriter w(packet::kName);
         w.set_id(r.id);
         w.u32(1);
         return {w.finish()};
       },
       "sftp error: malformed packet"},
      {"the peer goes away", [](const PeerRequest&) -> Packets { return {{}}; },
       "sftp error: I/O: the server closed the SFTP channel"},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(LoopbackPeer::version(), c.handler);
    auto l = with_peer<SftpListing>(peer, [](SftpClient& cl) { return list_directory(cl, "x"); });
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(format_app_error(l.error()), c.error) << c.what;
  }
}

// Answers of every size up to the largest accepted one, sent back to back,
// so that they arrive split across reads of the stream and packed behind each
// other; one byte more ends the session.
TEST_F(SftpClientTest, AnswersUpToTheLargestAcceptedSizeArriveWhole) {
  const std::size_t largest = SftpClient::kMaxIncomingPacket - 9;  // type, id, data length
  struct Case {
    std::vector<std::size_t> sizes;  // of the data answering each read, in order
    const char* error;               // of the last read; none: all arrive
  };
  const Case cases[] = {
      {{1, largest, 7, 40'000, largest, largest, 3, largest}, nullptr},
      {{5, largest + 1}, "sftp error: packet too long"},
  };
  for (const Case& c : cases) {
    auto data_of = [&](std::size_t i) { return test::pattern_bytes(c.sizes[i], i + 1); };
    // Every answer is held until the last read has arrived, then all are sent
    // back to back.
    std::vector<std::uint32_t> ids;
    LoopbackPeer peer(LoopbackPeer::version(), [&](const PeerRequest& r) -> Packets {
      ids.push_back(r.id);
      if (ids.size() < c.sizes.size()) return {};
      Packets all;
      for (std::size_t i = 0; i < ids.size(); ++i)
        all.push_back(LoopbackPeer::data(ids[i], data_of(i)));
      return all;
    });
    auto r = with_peer<Unit>(peer, [&](SftpClient& cl) -> asio::awaitable<AppResult<Unit>> {
      std::vector<SftpClient::PendingPtr> sent;
      for (std::size_t i = 0; i < c.sizes.size(); ++i) sent.push_back(cl.send_read("H", i, 1));
      for (std::size_t i = 0; i < sent.size(); ++i) {
        auto reply = co_await cl.wait(sent[i]);
        if (!reply) co_return fail(AppError::sftp(reply.error().text()));
        PacketReader body = reply->body();
        auto got = body.bytes();
        const auto want = data_of(i);
        if (!std::equal(got.begin(), got.end(), want.begin(), want.end()))
          co_return fail(AppError::sftp("answer " + std::to_string(i) + " differs"));
      }
      co_return Unit{};
    });
    if (c.error == nullptr) {
      EXPECT_TRUE(r) << format_app_error(r.error());
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(format_app_error(r.error()), c.error);
    }
  }
}

TEST_F(SftpClientTest, HandshakeFailures) {
  struct Case {
    const char* what;
    std::optional<std::vector<std::uint8_t>> version;
    SftpClientOptions options;
    const char* error;
  };
  PacketWriter v6(packet::kVersion, false);
  v6.u32(6);
  const Case cases[] = {
      {"no answer: the request limit",
       std::nullopt,
       {std::chrono::milliseconds(300)},
       "sftp error: Timeout"},
      {"no answer: the handshake limit first",
       std::nullopt,
       {std::chrono::milliseconds(10'000), std::chrono::milliseconds(300)},
       "ssh error: sftp handshake timed out"},
      {"another version", v6.finish(), {}, "sftp error: unsupported SFTP version 6"},
      {"a status instead of the version",
       LoopbackPeer::status(0, 4, "nope"),
       {},
       "sftp error: Unexpected packet"},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(c.version, [](const PeerRequest&) -> Packets { return {}; });
    const auto started = std::chrono::steady_clock::now();
    auto r = with_peer<Unit>(
        peer, [](SftpClient&) -> asio::awaitable<AppResult<Unit>> { co_return Unit{}; }, c.options);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(format_app_error(r.error()), c.error) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
    // The failed attempt is dropped: the peer sees the end of the stream.
    for (int i = 0; i < 1000 && !peer.saw_eof(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(peer.saw_eof()) << c.what;
  }
}

TEST_F(SftpClientTest, RequestWithoutAnswerTimesOut) {
  LoopbackPeer peer(LoopbackPeer::version(), [](const PeerRequest&) -> Packets { return {}; });
  auto r = with_peer<std::string>(peer,
                                  [](SftpClient& c) -> asio::awaitable<AppResult<std::string>> {
                                    auto p = co_await c.realpath(".");
                                    if (!p) co_return fail(AppError::sftp(p.error().text()));
                                    co_return *p;
                                  },
                                  {std::chrono::milliseconds(300)});
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "sftp error: Timeout");
}

TEST_F(SftpClientTest, ADirectoryReadThatDoesNotEndIsCut) {
  struct Case {
    const char* what;
    std::size_t entries, name_bytes;
    const char* error;
  };
  const Case cases[] = {
      {"too many entries", 2500, SIZE_MAX,
       "sftp error: directory listing too long: more than 2500 entries"},
      {"too many bytes of names", SIZE_MAX, 10'000,
       "sftp error: directory listing too long: more than 10000 bytes of names"},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(LoopbackPeer::version(), long_listing_peer(1000, SIZE_MAX));
    SftpClientOptions options;
    options.max_listing_entries = c.entries;
    options.max_listing_name_bytes = c.name_bytes;
    auto l = with_peer<SftpListing>(
        peer, [](SftpClient& cl) { return list_directory(cl, "."); }, options);
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(format_app_error(l.error()), c.error) << c.what;
    // The directory's handle is closed all the same.
    wait_for_close(peer);
    EXPECT_EQ(peer.seen_types().back(), packet::kClose) << c.what;
  }
}

// The directory's reads each bring the given batch, after `pause`, and never
// the end.
LoopbackPeer::Handler endless_listing_peer(std::function<Entries(std::size_t read)> batch,
                                           std::chrono::milliseconds pause = {}) {
  auto reads = std::make_shared<std::size_t>(0);
  return directory_peer([=](const PeerRequest& r) -> Packets {
    std::this_thread::sleep_for(pause);
    return {LoopbackPeer::name(r.id, batch((*reads)++))};
  });
}

std::size_t count_of(const std::vector<std::uint8_t>& types, std::uint8_t type) {
  return static_cast<std::size_t>(std::count(types.begin(), types.end(), type));
}

// A listing of "." with the given limit on its time, and how long it took
// from its start (the session already open).
struct TimedListing {
  AppResult<SftpListing> listing;
  std::chrono::steady_clock::duration took;
};
TimedListing timed_listing(LoopbackPeer& peer, std::chrono::milliseconds max_listing_time) {
  SftpClientOptions options;
  options.max_listing_time = max_listing_time;
  std::chrono::steady_clock::time_point started;
  auto l = with_peer<SftpListing>(
      peer,
      [&](SftpClient& cl) {
        started = std::chrono::steady_clock::now();
        return list_directory(cl, ".");
      },
      options);
  return {std::move(l), std::chrono::steady_clock::now() - started};
}

TEST_F(SftpClientTest, ADirectoryReadThatBringsNothingNewEnds) {
  struct Case {
    const char* what;
    Entries batch;
  };
  const Case cases[] = {
      {"empty batches", {}},
      {"only . and ..", {{".", {}}, {"..", {}}}},
  };
  for (const Case& c : cases) {
    LoopbackPeer peer(LoopbackPeer::version(),
                      endless_listing_peer([&](std::size_t) { return c.batch; }));
    auto l = with_peer<SftpListing>(peer, [](SftpClient& cl) { return list_directory(cl, "."); });
    ASSERT_FALSE(l) << c.what;
    EXPECT_EQ(format_app_error(l.error()),
              "sftp error: directory listing does not end: 100 reads in a row brought no new entry")
        << c.what;
    wait_for_close(peer);
    const auto types = peer.seen_types();
    EXPECT_EQ(count_of(types, packet::kReaddir), 100u) << c.what;
    EXPECT_EQ(types.back(), packet::kClose) << c.what;
  }
}

// Reads with nothing new count only in a row: one new entry starts them
// again, and the listing ends at the server's end as always.
TEST_F(SftpClientTest, ReadsWithNothingNewNowAndThenDoNotEndAListing) {
  auto reads = std::make_shared<std::size_t>(0);
  LoopbackPeer peer(LoopbackPeer::version(),
                    directory_peer([reads](const PeerRequest& r) -> Packets {
                      const std::size_t n = (*reads)++;
                      if (n == 3 * 100) return {LoopbackPeer::status(r.id, status::kEof, "eof")};
                      if (n % 100 != 99) return {LoopbackPeer::name(r.id, {{".", {}}})};
                      return {LoopbackPeer::name(r.id, {{"e" + std::to_string(n / 100), {}}})};
                    }));
  auto l = with_peer<SftpListing>(peer, [](SftpClient& cl) { return list_directory(cl, "."); });
  ASSERT_TRUE(l) << format_app_error(l.error());
  ASSERT_EQ(l->entries.size(), 3u);
  EXPECT_EQ(l->entries[2].name, "e2");
}

TEST_F(SftpClientTest, ADirectoryReadThatOutlastsItsTimeEnds) {
  // A new entry every 20 ms, for ever: no bound on entries or reads is met.
  LoopbackPeer peer(LoopbackPeer::version(), endless_listing_peer(
                                                 [](std::size_t read) {
                                                   return Entries{{"e" + std::to_string(read), {}}};
                                                 },
                                                 std::chrono::milliseconds(20)));
  auto [l, took] = timed_listing(peer, std::chrono::seconds(1));
  ASSERT_FALSE(l);
  EXPECT_EQ(format_app_error(l.error()),
            "sftp error: directory listing does not end: still reading after 1 s");
  EXPECT_GE(took, std::chrono::seconds(1));
  EXPECT_LT(took, std::chrono::seconds(4));
}

// A server that answers each link's stat after a while, one at a time, but
// always well inside the request limit, holds a listing of many links for as
// long as it likes unless the listing's limit covers the lookups too. When
// it passes, the links looked up show what they point to, the rest keep
// their own attributes, and the listing is answered.
TEST_F(SftpClientTest, TheListingsLimitCoversItsLinkLookups) {
  FileAttrs link;
  link.permissions = 0120777;
  link.size = 6;
  FileAttrs folder;
  folder.permissions = 040755;
  folder.size = 4096;
  Entries links;
  for (int i = 0; i < 40; ++i) links.push_back({"link" + std::to_string(100 + i), link});
  constexpr auto kPerStat = std::chrono::milliseconds(200);  // 8 s for all 40
  constexpr auto kLimit = std::chrono::seconds(1);
  auto quiet = std::make_shared<std::atomic<bool>>(false);  // no more answers
  auto batches = std::make_shared<std::size_t>(0);
  auto directory = directory_peer([links, batches](const PeerRequest& r) -> Packets {
    if ((*batches)++ > 0) return {LoopbackPeer::status(r.id, status::kEof, "eof")};
    return {LoopbackPeer::name(r.id, links)};
  });
  LoopbackPeer peer(LoopbackPeer::version(), [=](const PeerRequest& r) -> Packets {
    if (r.type != packet::kStat) return directory(r);
    if (*quiet) return {};
    std::this_thread::sleep_for(kPerStat);
    return {LoopbackPeer::attrs(r.id, folder)};
  });
  auto [l, took] = timed_listing(peer, kLimit);
  *quiet = true;
  ASSERT_TRUE(l) << format_app_error(l.error());
  ASSERT_EQ(l->entries.size(), 40u);
  std::size_t looked_up = 0;
  for (const SftpEntry& e : l->entries) {
    if (e.is_dir) {
      ++looked_up;
      EXPECT_EQ(e.size, 4096u) << e.name;
    } else {
      EXPECT_EQ(e.size, 6u) << e.name;  // the link's own
    }
  }
  EXPECT_LT(looked_up, 40u);
  EXPECT_GE(took, kLimit);
  EXPECT_LT(took, kLimit + std::chrono::seconds(3));
}

// The default bound against a listing just past it; a real folder is far
// below. The peak resident size is shown, not asserted.
TEST_F(SftpClientTest, TheDefaultListingBoundIsOneMillionEntries) {
  LoopbackPeer peer(LoopbackPeer::version(), long_listing_peer(2000, 1'100'000));
  const long before = peak_rss_mib();
  auto l = with_peer<SftpListing>(peer, [](SftpClient& cl) { return list_directory(cl, "."); });
  std::cout << "[ figures  ] peak RSS " << before << " MiB before, " << peak_rss_mib()
            << " MiB after a listing of 1,100,000 entries\n";
  ASSERT_FALSE(l);
  EXPECT_EQ(format_app_error(l.error()),
            "sftp error: directory listing too long: more than 1000000 entries");
}

// A peer serving one file of `content` for reading and recording writes,
// with the limits it announces and an optional cap on each read answer. A
// slow peer takes `per_answer` for each read and write answer; a peer that
// stops answering gives no answer after its first `answers` ones; with an
// `id_offset` those answers carry another request's id.
struct FilePeer {
  std::vector<std::uint8_t> content;
  std::size_t answer_cap = 0;        // 0: answer what was asked
  std::size_t fail_from = SIZE_MAX;  // reads from this offset on fail
  std::chrono::milliseconds per_answer{0};
  std::size_t answers = SIZE_MAX;
  std::uint32_t id_offset = 0;
  std::mutex mu;
  std::vector<std::uint8_t> written;
  std::uint32_t largest_read = 0, largest_write = 0;
  int open_handles = 0;
  std::chrono::steady_clock::time_point opened_at;  // the last open's answer
  std::chrono::steady_clock::time_point last_answer;

  // False when no answer is to be given.
  bool pace_answer() {
    if (answers == 0) return false;
    --answers;
    std::this_thread::sleep_for(per_answer);
    last_answer = std::chrono::steady_clock::now();
    return true;
  }

  LoopbackPeer::Handler handler() {
    return [this](const PeerRequest& r) -> Packets {
      std::lock_guard lock(mu);
      PacketReader b = r.reader();
      switch (r.type) {
        case packet::kExtended:
          return {LoopbackPeer::limits(r.id, 34000, 1000, 700, 1)};
        case packet::kOpen:
          ++open_handles;
          opened_at = std::chrono::steady_clock::now();
          return {
              LoopbackPeer::handle(r.id, std::string("F").append(std::to_string(open_handles)))};
        case packet::kRead: {
          b.str();
          std::uint64_t off = b.u64();
          std::uint32_t len = b.u32();
          largest_read = std::max(largest_read, len);
          if (off >= fail_from) return {LoopbackPeer::status(r.id, 4, "disk on fire")};
          if (off >= content.size()) return {LoopbackPeer::status(r.id, status::kEof, "")};
          if (!pace_answer()) return {};
          std::size_t n = std::min<std::size_t>(len, content.size() - off);
          if (answer_cap != 0) n = std::min(n, answer_cap);
          n = std::min<std::size_t>(n, fail_from - off);
          return {LoopbackPeer::data(r.id + id_offset, std::span(content).subspan(off, n))};
        }
        case packet::kWrite: {
          b.str();
          std::uint64_t off = b.u64();
          auto data = b.bytes();
          if (!pace_answer()) return {};
          largest_write =
              std::max<std::uint32_t>(largest_write, static_cast<std::uint32_t>(data.size()));
          if (written.size() < off + data.size()) written.resize(off + data.size());
          std::copy(data.begin(), data.end(), written.begin() + static_cast<std::ptrdiff_t>(off));
          return {LoopbackPeer::status(r.id + id_offset, status::kOk, "")};
        }
        case packet::kClose:
          --open_handles;
          return {LoopbackPeer::status(r.id, status::kOk, "")};
        default:
          return {LoopbackPeer::status(r.id, 8, "unsupported")};
      }
    };
  }
};

TEST_F(SftpClientTest, KeepsToTheServersLimitsAndShortReads) {
  test::TempDir tmp;
  FilePeer files;
  files.content = test::pattern_bytes(100'000, 3);
  files.answer_cap = 333;  // every answer is short
  LoopbackPeer peer(LoopbackPeer::version({{"limits@openssh.com", "1"}}), files.handler());
  const fs::path local = tmp.path() / "f";
  const fs::path up = tmp.path() / "up";
  test::write_pattern_file(up, 50'001, 9);
  auto r = with_peer<Unit>(peer, [&](SftpClient& c) -> asio::awaitable<AppResult<Unit>> {
    auto d = co_await download_file(c, "f", local.string());
    if (!d) co_return d;
    auto u = co_await upload_file(c, up.string(), "/up");
    if (!u) co_return u;
    // One handle is allowed at a time.
    auto first = co_await c.open("a", open_flag::kRead);
    if (!first) co_return fail(AppError::sftp(first.error().text()));
    auto second = co_await c.open("b", open_flag::kRead);
    if (second) co_return fail(AppError::sftp("a second handle was opened"));
    co_return fail(AppError::sftp(second.error().text()));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "sftp error: Limit exceeded: Handle limit reached");
  auto got = test::read_file(local);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), files.content);
  std::lock_guard lock(files.mu);
  EXPECT_EQ(files.largest_read, 1000u);
  EXPECT_EQ(files.largest_write, 700u);
  auto want = test::read_file(up);
  EXPECT_EQ(std::string(files.written.begin(), files.written.end()), want);
}

TEST_F(SftpClientTest, AFailedDownloadKeepsTheBytesItReceived) {
  test::TempDir tmp;
  FilePeer files;
  files.content = test::pattern_bytes(300'000, 5);
  files.fail_from = 100'000;
  LoopbackPeer peer(LoopbackPeer::version(), files.handler());
  const fs::path local = tmp.path() / "f";
  test::write_file(local, "the old content of the file");
  auto r =
      with_peer<Unit>(peer, [&](SftpClient& c) { return download_file(c, "f", local.string()); });
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "io error: Failure: disk on fire");
  auto got = test::read_file(local);
  EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()),
            std::vector<std::uint8_t>(files.content.begin(), files.content.begin() + 100'000));
}

// Far more requests are in flight than a slow server answers within the
// request limit; as long as answers keep coming, none of them times out.
// Once the server stops answering, the transfer fails one limit after the
// last answer. The limit is more than ten answers' time, so that a busy
// machine's pauses between answers do not pass it, and the 32 requests of
// a transfer take more than two limits.
TEST_F(SftpClientTest, TheRequestLimitRunsFromTheServersLastAnswer) {
  struct Case {
    const char* what;
    bool download;
    std::size_t answers;
    const char* error;  // none: the copy completes
  };
  const Case cases[] = {
      {"slow download", true, SIZE_MAX, nullptr},
      {"slow upload", false, SIZE_MAX, nullptr},
      {"download from a server that stops answering", true, 12, "io error: Timeout"},
      {"upload to a server that stops answering", false, 12, "io error: Timeout"},
  };
  constexpr auto kLimit = std::chrono::milliseconds(1000);
  for (const Case& c : cases) {
    test::TempDir tmp;
    FilePeer files;
    files.content = test::pattern_bytes(1 << 20, 6);
    files.per_answer = std::chrono::milliseconds(75);
    files.answers = c.answers;
    LoopbackPeer peer(LoopbackPeer::version(), files.handler());
    const fs::path local = tmp.path() / "f";
    if (!c.download) test::write_pattern_file(local, 1 << 20, 7);
    auto r = with_peer<Unit>(peer,
                             [&](SftpClient& cl) {
                               return c.download ? download_file(cl, "f", local.string())
                                                 : upload_file(cl, local.string(), "/up");
                             },
                             {kLimit});
    const auto failed_at = std::chrono::steady_clock::now();
    std::lock_guard lock(files.mu);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.what << ": " << format_app_error(r.error());
      const auto got = test::read_file(local);
      const auto& want = c.download ? files.content : files.written;
      EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), want) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(format_app_error(r.error()), c.error) << c.what;
      EXPECT_GE(failed_at - files.last_answer, kLimit) << c.what;
      EXPECT_LT(failed_at - files.last_answer, kLimit + std::chrono::seconds(2)) << c.what;
    }
  }
}

// A server that keeps sending answers, but none for a request that waits,
// has stopped answering all the same: the upload fails one limit after the
// server's last answer to a waiting request (the open's), not after its
// other answers end.
TEST_F(SftpClientTest, AnswersForNoWaitingRequestDoNotHoldTheLimitOff) {
  test::TempDir tmp;
  FilePeer files;
  files.per_answer = std::chrono::milliseconds(100);  // 32 writes: 3.2 s of answers
  files.id_offset = 1'000'000;
  LoopbackPeer peer(LoopbackPeer::version(), files.handler());
  const fs::path local = tmp.path() / "f";
  test::write_pattern_file(local, 1 << 20, 8);
  constexpr auto kLimit = std::chrono::milliseconds(300);
  auto r = with_peer<Unit>(
      peer, [&](SftpClient& cl) { return upload_file(cl, local.string(), "/up"); }, {kLimit});
  const auto failed_at = std::chrono::steady_clock::now();
  ASSERT_FALSE(r);
  EXPECT_EQ(format_app_error(r.error()), "io error: Timeout");
  std::lock_guard lock(files.mu);
  EXPECT_GE(failed_at - files.opened_at, kLimit);
  EXPECT_LT(failed_at - files.opened_at, kLimit + std::chrono::milliseconds(1500));
}

TEST_F(SftpClientTest, LocalPathsThatAreNotRegularFilesAreRefused) {
  test::TempDir tmp;
  const fs::path fifo = tmp.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool download;
    fs::path local;
  };
  const Case cases[] = {
      {"download into a FIFO", true, fifo},
      {"download into a device", true, "/dev/null"},
      {"upload from a FIFO", false, fifo},
      {"upload from a device that never ends", false, "/dev/zero"},
  };
  for (const Case& c : cases) {
    FilePeer files;
    files.content = test::pattern_bytes(1000, 6);
    LoopbackPeer peer(LoopbackPeer::version(), files.handler());
    auto transfer = [&]() -> asio::awaitable<AppResult<Unit>> {
      auto s = co_await peer.open();
      if (!s) co_return fail(std::move(s).error());
      if (c.download) co_return co_await download_file(s->client(), "f", c.local.string());
      co_return co_await upload_file(s->client(), c.local.string(), "/up");
    };
    AppResult<Unit> r = fail(AppError::io("no answer"));
    EXPECT_NO_THROW(r = run_bounded(transfer, std::chrono::seconds(10))) << c.what;
    // Frees an open that still waits on the FIFO.
    ::close(::open(fifo.c_str(), (c.download ? O_RDONLY : O_WRONLY) | O_NONBLOCK));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(format_app_error(r.error()), "io error: not a regular file") << c.what;
    if (!c.download) {
      // The local side is refused before anything is opened on the server.
      auto types = peer.seen_types();
      EXPECT_EQ(std::count(types.begin(), types.end(), packet::kOpen), 0) << c.what;
    }
  }
}

TEST_F(SftpClientTest, DroppingTheSessionClosesHandlesThenEndsTheStream) {
  FilePeer files;
  files.content = test::pattern_bytes(1 << 20, 4);
  LoopbackPeer peer(LoopbackPeer::version(), files.handler());
  auto r = with_peer<Unit>(peer, [&](SftpClient& c) -> asio::awaitable<AppResult<Unit>> {
    auto h = co_await c.open("f", open_flag::kRead);
    if (!h) co_return fail(AppError::sftp(h.error().text()));
    RemoteFileReader reader(c.shared_from_this(), *h);
    std::array<std::uint8_t, 100> buf{};
    auto n = co_await reader.read(buf);  // reads are in flight when it is dropped
    if (!n) co_return fail(AppError::sftp(n.error().text()));
    co_return Unit{};
  });
  ASSERT_TRUE(r) << format_app_error(r.error());
  for (int i = 0; i < 1000 && !peer.saw_eof(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(peer.saw_eof());
  auto types = peer.seen_types();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.back(), packet::kClose);
}

}  // namespace
}  // namespace quarnel::sftp
