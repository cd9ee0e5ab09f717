// The page script of one drain turn: every name, payload, Base64 text and
// length list as the function's arguments (never in its text), byte events of
// one name joined with their lengths, and JSON events keeping their place.
#include "host/delivery_script.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace quarnel::host {
namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string base64(const std::string& s) {
  std::string out;
  append_base64(out, bytes_of(s));
  return out;
}

// The calls of a script, one line each: "bytes NAME TEXT [LENGTHS]" or
// "json NAME PAYLOAD", read from the arguments each call names.
std::vector<std::string> calls(const Delivery& delivery) {
  static const std::regex call(
      R"re(window\.__QUARNEL_HOST__\.(?:__deliverBytes\(a([0-9]+),a([0-9]+),a([0-9]+)\)|__deliver\(a([0-9]+),JSON\.parse\(a([0-9]+)\)\));)re");
  std::vector<std::string> out;
  std::string rest;
  std::size_t next_text = 0;
  // Each call names the next arguments in turn, and no two name the same.
  auto text = [&](const std::ssub_match& index) {
    const std::size_t k = std::stoul(index.str());
    EXPECT_EQ(k, next_text++);
    return k < delivery.texts.size() ? delivery.texts[k] : std::string("(missing)");
  };
  const std::string& body = delivery.body;
  for (std::sregex_iterator it(body.begin(), body.end(), call), end; it != end; ++it) {
    const auto& m = *it;
    if (m[1].matched) {
      const std::string name = text(m[1]);
      const std::string bytes = text(m[2]);
      out.push_back("bytes " + name + " " + bytes + " [" + text(m[3]) + "]");
    } else {
      const std::string name = text(m[4]);
      out.push_back("json " + name + " " + text(m[5]));
    }
    rest += m.str();
  }
  EXPECT_EQ(rest, body) << "the script holds something that is no delivery call";
  EXPECT_EQ(next_text, delivery.texts.size()) << "an argument no call names";
  return out;
}

TEST(DeliveryScript, Base64OfTheStandardVectorsAndEveryByteValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {"y\r\n", "eQ0K"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64(in), want) << in;
}

// However a run of bytes is cut into events, the joined text is the Base64
// of the whole run: the 0 to 2 bytes left over by one event are completed by
// the next.
TEST(DeliveryScript, JoinedEventsGiveTheBase64OfTheWholeRunAndEachLength) {
  const std::string run("abcdefghij\0\xffk", 13);
  for (std::size_t a = 0; a <= run.size(); ++a) {
    for (std::size_t b = a; b <= run.size(); ++b) {
      DeliveryScript script;
      script.add_bytes("out", bytes_of(run.substr(0, a)));
      script.add_bytes("out", bytes_of(run.substr(a, b - a)));
      script.add_bytes("out", bytes_of(run.substr(b)));
      const std::string want = "bytes out " + base64(run) + " [" + std::to_string(a) + "," +
                               std::to_string(b - a) + "," + std::to_string(run.size() - b) + "]";
      EXPECT_EQ(calls(script.take()), std::vector<std::string>{want}) << a << " " << b;
    }
  }
}

TEST(DeliveryScript, JsonEventsKeepTheirPlaceAndEachNameIsJoinedApart) {
  DeliveryScript script;
  script.add_bytes("out-a", bytes_of("ab"));
  script.add_bytes("out-b", bytes_of("x"));
  script.add_bytes("out-a", bytes_of("c"));
  // A closed event after a's output: a's later output must not overtake it.
  script.add_json("closed-a", "\"closed\"");
  script.add_bytes("out-a", bytes_of("d"));
  script.add_bytes("out-a", bytes_of(""));
  EXPECT_EQ(calls(script.take()), (std::vector<std::string>{
                                      "bytes out-a " + base64("abc") + " [2,1]",
                                      "bytes out-b " + base64("x") + " [1]",
                                      "json closed-a \"closed\"",
                                      "bytes out-a " + base64("d") + " [1,0]",
                                  }));
  // take() starts over.
  EXPECT_TRUE(script.empty());
  const Delivery next = script.take();
  EXPECT_EQ(next.body, "");
  EXPECT_TRUE(next.texts.empty());
}

// The page's engine compiles each distinct script text and keeps it in its
// code cache: turns with the same calls must give the same text, whatever
// their names, bytes, lengths and payloads.
TEST(DeliveryScript, TurnsWithTheSameCallsHaveTheSameText) {
  DeliveryScript first;
  first.add_bytes("ssh-output-1", bytes_of("ab"));
  first.add_bytes("ssh-output-1", bytes_of("cde"));
  first.add_json("ssh-closed-1", "\"lost\"");
  DeliveryScript second;
  second.add_bytes("ssh-output-22", bytes_of(std::string(70000, 'y')));
  second.add_bytes("ssh-output-22", bytes_of("z"));
  second.add_bytes("ssh-output-22", bytes_of(""));
  second.add_json("sftp-progress", R"({"done":12345,"total":99999})");
  const Delivery a = first.take();
  const Delivery b = second.take();
  EXPECT_EQ(a.body, b.body);
  EXPECT_EQ(calls(b),
            (std::vector<std::string>{
                "bytes ssh-output-22 " + base64(std::string(70000, 'y') + "z") + " [70000,1,0]",
                R"(json sftp-progress {"done":12345,"total":99999})",
            }));
}

TEST(DeliveryScript, SizeCountsTheOpenCallsSoATurnCanStopInTime) {
  DeliveryScript script;
  EXPECT_EQ(script.size(), 0u);
  const std::string chunk(3000, 'y');
  std::size_t last = 0;
  for (int i = 0; i < 10; ++i) {
    script.add_bytes("out", bytes_of(chunk));
    EXPECT_GE(script.size(), last + 4000);
    last = script.size();
  }
  const Delivery delivery = script.take();
  std::size_t taken = delivery.body.size();
  for (const auto& t : delivery.texts) taken += t.size();
  EXPECT_GE(taken + 64, last);
  EXPECT_LE(taken, last + 128);
}

}  // namespace
}  // namespace quarnel::host
