// The page's event stream: frames in emit order whatever the read sizes,
// and the input stream WebKit reads them through (a waiting read answered
// when frames come, cancelled, or ended).
#include "host/event_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/event_stream.h"

namespace quarnel::host {
namespace {

struct Event {
  char kind;
  std::string name;
  std::string payload;
  // Compares kind, name and payload together, which lets EXPECT_EQ match whole vectors of events,
  // their order included.
  bool operator==(const Event&) const = default;
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 0x012C, which is 300. The cast to an unsigned
// byte matters, because a negative char would be sign-extended and overwrite the higher bits. The
// caller makes sure that four bytes are there.
std::uint32_t u32_at(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<std::uint8_t>(s[at + k]);
  return v;
}

// Reads the whole stream in reads of `piece` bytes and splits it into events.
std::vector<Event> read_all(EventFrames& frames, std::size_t piece) {
  // The pieces are joined before any parsing, so a cut inside a header or a payload cannot affect
  // how the events are split. A read that returns 0 ends the loop.
  std::string stream;
  std::vector<std::uint8_t> buffer(piece);
  while (std::size_t n = frames.read(buffer)) stream.append(buffer.begin(), buffer.begin() + n);
  std::vector<Event> out;
  std::size_t at = 0;
  // A frame is one kind byte, the name's length, the payload's length, then the name and the
  // payload. For "J", 1, 1, "e1" the body starts at 9 and the next frame at 11. A cut header ends
  // the loop and a cut body breaks out of it; both leave `at` short of the end, which the check
  // below reports.
  while (at + kFrameHeaderBytes <= stream.size()) {
    const std::size_t name = u32_at(stream, at + 1);
    const std::size_t payload = u32_at(stream, at + 5);
    const std::size_t body = at + kFrameHeaderBytes;
    if (body + name + payload > stream.size()) break;
    out.push_back({stream[at], stream.substr(body, name), stream.substr(body + name, payload)});
    at = body + name + payload;
  }
  EXPECT_EQ(at, stream.size()) << "the stream ends inside a frame";
  return out;
}

std::vector<Event> sample_events() {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string large(200'000, '\0');
  // Neighbouring bytes differ (3, 10, 17 and so on, modulo 256), so a slip of a few bytes inside
  // the large payload shows up in the comparison.
  for (std::size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>(k * 7 + 3);
  // The sizes exercise more than the lowest length byte: 200000 is 0x030D40 and needs three, the
  // 300-character name needs two, and the empty payload must still produce a frame.
  return {
      {kJsonFrame, "host:close-requested", "null"},
      {kBytesFrame, "ssh-output/a", every_byte},
      {kBytesFrame, "ssh-output/a", ""},
      {kJsonFrame, "ssh-closed/a", R"({"reason":"é \"quoted\""})"},
      {kBytesFrame, "ssh-output/b", large},
      {kBytesFrame, "ssh-output/a", "y\r\n"},
      {kJsonFrame, std::string(300, 'n'), "1"},
  };
}

void add(EventFrames& frames, const Event& e) {
  if (e.kind == kJsonFrame) {
    frames.add_json(e.name, e.payload);
  } else {
    frames.add_bytes(e.name, bytes_of(e.payload));
  }
}

TEST(EventFramesTest, EventsComeOutWholeAndInOrderWhateverTheReadSize) {
  // The sizes run from one byte, which cuts every header, through 9, the length of a header, to 1
  // MiB, which is more than the whole sample stream.
  for (std::size_t piece : {1u, 2u, 9u, 4096u, 8192u, 65536u, 1u << 20}) {
    EventFrames frames;
    std::size_t expected_size = 0;
    for (const Event& e : sample_events()) {
      add(frames, e);
      expected_size += kFrameHeaderBytes + e.name.size() + e.payload.size();
    }
    // The size counts headers as well as names and payloads, so it equals the number of bytes the
    // reads will return.
    EXPECT_EQ(frames.size(), expected_size);
    EXPECT_EQ(read_all(frames, piece), sample_events()) << "reads of " << piece;
    EXPECT_TRUE(frames.empty());
  }
}

TEST(EventFramesTest, FramesAddedBetweenReadsFollowThoseAlreadyPartlyRead) {
  EventFrames frames;
  const auto events = sample_events();
  add(frames, events[1]);
  std::vector<std::uint8_t> some(100);
  // The frame of events[1] is 9 + 12 + 256 = 277 bytes, so this read of 100 stops inside it. The
  // two constructor arguments may be evaluated in either order: the pointer stays the same, and
  // the bytes are copied only after the read has filled them.
  std::string stream(reinterpret_cast<const char*>(some.data()), frames.read(some));
  add(frames, events[0]);
  std::string rest;
  // Seven bytes are fewer than a header's nine, so the header of the second frame cannot arrive in
  // one read.
  std::vector<std::uint8_t> buffer(7);
  while (std::size_t n = frames.read(buffer)) rest.append(buffer.begin(), buffer.begin() + n);
  stream += rest;
  EventFrames expected;
  add(expected, events[1]);
  add(expected, events[0]);
  std::string whole(expected.size(), '\0');
  // One read into a buffer of exactly size() bytes must give everything. Bytes it left out would
  // stay zero and fail the comparison.
  expected.read(std::span(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size()));
  EXPECT_EQ(stream, whole);
}

// ---- the input stream ----

struct ReadOutcome {
  bool done = false;
  // Starts at a value no read returns: a count is positive, the end is 0 and a failure is -1.
  gssize n = -2;
  int error_code = 0;
  std::string bytes;
};

struct Reader {
  GInputStream* stream;
  // The stream writes here while a read is pending, so the Reader must outlive its last read.
  std::uint8_t buffer[16];
  ReadOutcome outcome;
  // Starts the next read from inside the callback, as WebKit does.
  bool read_again = false;
  int reads = 0;
};

// Declared ahead because on_read and start_read call each other. The default for the cancellable
// is given here and cannot be repeated at the definition.
void start_read(Reader* r, GCancellable* cancellable = nullptr);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Reader*>(data);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
  r->outcome.done = true;
  r->outcome.n = n;
  if (error != nullptr) {
    r->outcome.error_code = error->code;
    g_error_free(error);
  }
  // The bytes are saved before another read is started, since that read reuses the same buffer.
  if (n > 0) r->outcome.bytes.append(reinterpret_cast<const char*>(r->buffer), n);
  // Reads again only after data. Repeating after the end or an error would be answered the same
  // way again and again.
  if (r->read_again && n > 0) start_read(r);
}

void start_read(Reader* r, GCancellable* cancellable) {
  // Counts reads started, so one that is still waiting is included.
  ++r->reads;
  g_input_stream_read_async(r->stream, r->buffer, sizeof r->buffer, G_PRIORITY_DEFAULT, cancellable,
                            on_read, r);
}

// Runs the loop until `until` holds, for at most a bounded number of turns.
template <typename F>
bool spin(F until) {
  // The iterations do not block, so an answer that never comes ends in false after 1000 turns
  // instead of hanging the test.
  for (int turn = 0; turn < 1000 && !until(); ++turn) g_main_context_iteration(nullptr, FALSE);
  return until();
}

// Wakes the stream from a source of the loop, as the host's drain does: a
// read answered there may run its callback at once rather than later.
void wake_from_the_loop(GInputStream* stream) {
  // The source runs once and holds no reference of its own, so the caller keeps the stream alive
  // until it has run.
  g_idle_add(
      [](gpointer p) -> gboolean {
        event_stream_wake(static_cast<GInputStream*>(p));
        return G_SOURCE_REMOVE;
      },
      stream);
}

void spin_a_little() {
  for (int turn = 0; turn < 20; ++turn) g_main_context_iteration(nullptr, FALSE);
}

TEST(EventStreamTest, AWaitingReadIsAnsweredOnceFramesComeAndNeverEarlier) {
  EventFrames frames;
  GInputStream* stream = event_stream_new(&frames);
  Reader r{stream, {}, {}};
  start_read(&r);
  spin_a_little();
  EXPECT_FALSE(r.outcome.done) << "a read with nothing to give waits";
  frames.add_json("e", "1");
  event_stream_wake(stream);
  ASSERT_TRUE(spin([&] { return r.outcome.done; }));
  EXPECT_EQ(r.outcome.n, 11);
  // The explicit length is needed because the text holds zero bytes, at the first of which a plain
  // literal would end.
  EXPECT_EQ(r.outcome.bytes, std::string("J\1\0\0\0\1\0\0\0e1", 11));
  g_object_unref(stream);
}

TEST(EventStreamTest, AReadStartedFromTheCallbackOfTheLastOneStillGetsWhatComesNext) {
  EventFrames frames;
  GInputStream* stream = event_stream_new(&frames);
  Reader r{stream, {}, {}};
  r.read_again = true;
  start_read(&r);
  std::string sent;
  for (int k = 0; k < 5; ++k) {
    // Payloads of 1, 10, 19, 28 and 37 bytes make frames of 13 to 49 bytes, so all but the first
    // need several reads of 16. Each length fits the lowest length byte, which is why the other
    // three are written as zeros.
    const std::string payload(k * 9 + 1, static_cast<char>('a' + k));
    frames.add_bytes("out", bytes_of(payload));
    sent += std::string("B\3\0\0\0", 5) + static_cast<char>(payload.size()) + std::string(3, '\0') +
            "out" + payload;
    wake_from_the_loop(stream);
    ASSERT_TRUE(spin([&] { return r.outcome.bytes.size() == sent.size(); })) << "event " << k;
  }
  EXPECT_EQ(r.outcome.bytes, sent);
  EXPECT_GT(r.reads, 5) << "more than one read per event: each holds 16 bytes";
  // The last read is still waiting: ending the stream answers it.
  event_stream_end(stream);
  ASSERT_TRUE(spin([&] { return r.outcome.n == 0; }));
  g_object_unref(stream);
}

TEST(EventStreamTest, ACancelledReadFailsAsCancelledAndTheNextOneReads) {
  EventFrames frames;
  GInputStream* stream = event_stream_new(&frames);
  GCancellable* cancellable = g_cancellable_new();
  Reader r{stream, {}, {}};
  start_read(&r, cancellable);
  spin_a_little();
  g_cancellable_cancel(cancellable);
  ASSERT_TRUE(spin([&] { return r.outcome.done; }));
  EXPECT_EQ(r.outcome.n, -1);
  EXPECT_EQ(r.outcome.error_code, G_IO_ERROR_CANCELLED);
  g_object_unref(cancellable);

  r.outcome = {};
  frames.add_json("e", "2");
  // Started without the cancellable, which stays cancelled and would fail this read too. The frame
  // is already there, so no wake is needed.
  start_read(&r);
  ASSERT_TRUE(spin([&] { return r.outcome.done; }));
  EXPECT_EQ(r.outcome.n, 11);
  g_object_unref(stream);
}

TEST(EventStreamTest, AnEndedStreamGivesTheEndAndLeavesItsFramesToTheNext) {
  EventFrames frames;
  GInputStream* old_stream = event_stream_new(&frames);
  Reader r{old_stream, {}, {}};
  start_read(&r);
  spin_a_little();
  event_stream_end(old_stream);
  ASSERT_TRUE(spin([&] { return r.outcome.done; }));
  EXPECT_EQ(r.outcome.n, 0);

  // What comes after the end waits for the next stream, not the ended one.
  frames.add_json("e", "3");
  r.outcome = {};
  start_read(&r);
  ASSERT_TRUE(spin([&] { return r.outcome.done; }));
  EXPECT_EQ(r.outcome.n, 0);
  // The frame is still whole (9 + 1 + 1 bytes): the ended stream took nothing from the queue,
  // which belongs to the test and outlives both streams.
  EXPECT_EQ(frames.size(), 11u);
  g_object_unref(old_stream);

  GInputStream* next = event_stream_new(&frames);
  Reader s{next, {}, {}};
  start_read(&s);
  ASSERT_TRUE(spin([&] { return s.outcome.done; }));
  EXPECT_EQ(s.outcome.n, 11);
  g_object_unref(next);
}

}  // namespace
}  // namespace quarnel::host
