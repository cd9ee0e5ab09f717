// update.json: the strict reader (all-empty on any fault), the writer's
// exact bytes, ignore_update, and concurrent operations that each keep the
// others' fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/temp_dir.h"
#include "update/update_commands.h"
#include "update/update_state.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempHome;

// Each field has its own value, so two swapped fields would show. The quotes in the tag and
// manifest need escaping, and the two bytes of the accented letter must pass through unescaped.
const UpdateState kFull{"2025-03-07T09:05:00Z",
                        "\"abc\"",
                        "0.2.0",
                        "{\"x\":\"caf\xc3\xa9\"}",
                        "2025-03-07",
                        "0123456789abcdef0123456789abcdef",
                        "2025-03-06"};

// The cached manifest is stored as one escaped string, not as a nested object.
const char* const kFullText =
    "{\n"
    "  \"last_successful_check_utc\": \"2025-03-07T09:05:00Z\",\n"
    "  \"etag\": \"\\\"abc\\\"\",\n"
    "  \"ignored_version\": \"0.2.0\",\n"
    "  \"cached_manifest\": \"{\\\"x\\\":\\\"caf\xc3\xa9\\\"}\",\n"
    "  \"telemetry_last_sent_utc_date\": \"2025-03-07\",\n"
    "  \"telemetry_daily_token\": \"0123456789abcdef0123456789abcdef\",\n"
    "  \"telemetry_token_utc_date\": \"2025-03-06\"\n"
    "}";

class UpdateStateFile : public ::testing::Test {
 protected:
  fs::path file() const { return home_.app_dir() / "update.json"; }
  // Goes around the program's writer, so a test can store bytes the writer would not produce. It
  // makes the folder itself, since TempHome does not.
  void write(const std::string& content) const {
    fs::create_directories(home_.app_dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  // Runs the command with its arguments as given and marks an error with "ERR:", so a test can
  // compare either outcome as one string.
  std::string ignore(const json& args) {
    Invoke call;
    call.command = "ignore_update";
    call.args = args;
    auto answer = commands::ignore_update(call);
    return answer ? *answer : "ERR:" + answer.error();
  }

  TempHome home_;
};

TEST_F(UpdateStateFile, WritesTheSevenKeysInOrderWithNoFinalLineBreak) {
  EXPECT_EQ(write_update_state(kFull), kFullText);
  EXPECT_EQ(write_update_state(UpdateState{}),
            "{\n  \"last_successful_check_utc\": \"\",\n  \"etag\": \"\",\n"
            "  \"ignored_version\": \"\",\n  \"cached_manifest\": \"\",\n"
            "  \"telemetry_last_sent_utc_date\": \"\",\n  \"telemetry_daily_token\": \"\",\n"
            "  \"telemetry_token_utc_date\": \"\"\n}");
  EXPECT_EQ(parse_update_state(kFullText), kFull);
}

TEST_F(UpdateStateFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  // No file and no folder exist yet, and that reads as an empty record rather than an error.
  EXPECT_EQ(load_update_state(), UpdateState{});
  save_update_state(kFull);
  EXPECT_EQ(read_file(file()), kFullText);
  EXPECT_EQ(load_update_state(), kFull);
  // The update file must be the folder's only entry: saving leaves no helper file behind.
  for (const auto& entry : fs::directory_iterator(home_.app_dir()))
    EXPECT_EQ(entry.path().filename(), "update.json");
}

TEST_F(UpdateStateFile, AnyFaultReadsAsTheAllEmptyRecord) {
  // Many entries carry a good ignored_version beside the fault, so an all-empty result shows that
  // nothing is salvaged. Among the faults are wrong types, a repeated key, text after the object,
  // a cut-off object, a trailing comma, bytes that are not UTF-8 (even under an unknown key) and a
  // leading byte order mark.
  const std::array<std::string, 14> faults{{
      "",
      "[]",
      "\"x\"",
      "{\"etag\": 7, \"ignored_version\": \"0.2.0\"}",
      "{\"etag\": null, \"ignored_version\": \"0.2.0\"}",
      "{\"etag\": [\"a\"], \"ignored_version\": \"0.2.0\"}",
      "{\"etag\": \"a\", \"etag\": \"b\", \"ignored_version\": \"0.2.0\"}",
      "{\"ignored_version\": \"0.2.0\"} x",
      "{\"ignored_version\": \"0.2.0\"}{}",
      "{\"ignored_version\": \"0.2.0\"",
      "{\"ignored_version\": \"0.2.0\",}",
      "{\"ignored_version\": \"\xff\"}",
      "{\"ignored_version\": \"0.2.0\", \"x\": \"\xc3\"}",
      "\xef\xbb\xbf{\"ignored_version\": \"0.2.0\"}",
  }};
  for (const auto& text : faults) {
    write(text);
    EXPECT_EQ(load_update_state(), UpdateState{}) << text;
  }
  // The file must go first, as a folder cannot be made under a name that a file holds.
  fs::remove(file());
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_EQ(load_update_state(), UpdateState{});
}

TEST_F(UpdateStateFile, ReadsWhatIsThereSkipsUnknownKeysAndDropsThemOnSave) {
  write(
      " {\"ignored_version\": \"0.2.0\", \"extra\": {\"a\": [1, null]},\r\n"
      "\t\"etag\": \"t\"} \n");
  UpdateState expected;
  expected.ignored_version = "0.2.0";
  expected.etag = "t";
  EXPECT_EQ(load_update_state(), expected);
  // Changing one field rewrites the whole file from the record, so the known fields stay and the
  // unknown key is lost.
  change_update_state([](UpdateState& s) { s.telemetry_daily_token = "tok"; });
  expected.telemetry_daily_token = "tok";
  EXPECT_EQ(read_file(file()), write_update_state(expected));
  EXPECT_EQ(read_file(file()).find("extra"), std::string::npos);
}

TEST_F(UpdateStateFile, IgnoreUpdateStoresTheTrimmedVersionAndKeepsTheRest) {
  save_update_state(kFull);
  // The last three bytes are the UTF-8 form of U+2003, a wide space, so trimming covers more than
  // ASCII.
  EXPECT_EQ(ignore(json{{"version", " \t0.3.1\r\n\xe2\x80\x83"}}), "null");
  UpdateState expected = kFull;
  expected.ignored_version = "0.3.1";
  EXPECT_EQ(load_update_state(), expected);
  // The text is stored without a check that it is a version; blank text clears the field.
  EXPECT_EQ(ignore(json{{"version", "not a version"}}), "null");
  EXPECT_EQ(load_update_state().ignored_version, "not a version");
  EXPECT_EQ(ignore(json{{"version", " \n "}}), "null");
  EXPECT_EQ(load_update_state().ignored_version, "");
  EXPECT_EQ(ignore(json{{"version", ""}}), "null");
  expected.ignored_version = "";
  EXPECT_EQ(load_update_state(), expected);
}

TEST_F(UpdateStateFile, IgnoreUpdateRefusesAMissingVersionAndIgnoresAReadOnlyFolder) {
  EXPECT_NE(ignore(json::object()).find("ERR:invalid args `version`"), std::string::npos)
      << ignore(json::object());
  // A refused call does not create the file.
  EXPECT_FALSE(fs::exists(file()));
  // Saved while the folder can still be written to, so there is known content to compare
  // afterwards.
  save_update_state(kFull);
  ::chmod(home_.app_dir().c_str(), 0500);
  // The command answers as usual even though the folder no longer allows writing; the mode is put
  // back straight after.
  EXPECT_EQ(ignore(json{{"version", "0.9"}}), "null");
  ::chmod(home_.app_dir().c_str(), 0700);
  // Root is not bound by the folder's mode, so the unchanged file can be expected only for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_EQ(read_file(file()), kFullText);
  }
}

// A check loads the file, waits for the network with no lock held, then
// stores only its own fields; ignore_update runs in between. Many rounds of
// both on two threads: the last ignored version and the check's last fields
// both survive.
TEST_F(UpdateStateFile, OverlappingOperationsKeepEachOthersFields) {
  save_update_state(kFull);
  // A snapshot from before the ignored version changes, as a check would hold while it waits for
  // the network.
  const UpdateState at_start = load_update_state();
  commands::ignore_update_version("0.5");
  // The callback gets the state as it is now, not the snapshot. It sets two fields only, so the
  // "0.5" stored in between survives.
  change_update_state([&at_start](UpdateState& s) {
    s.etag = at_start.etag + "2";
    s.telemetry_daily_token = "fresh";
  });
  UpdateState expected = kFull;
  expected.ignored_version = "0.5";
  expected.etag = kFull.etag + "2";
  expected.telemetry_daily_token = "fresh";
  EXPECT_EQ(load_update_state(), expected);

  // The threads set different fields, so the result does not depend on how they interleave,
  // provided each load, change and save happens as one step. Otherwise one thread could write back
  // an old value of the other's field.
  std::thread check([] {
    for (int i = 0; i < 50; ++i) {
      const UpdateState loaded = load_update_state();  // as at the start of a check
      change_update_state([&loaded, i](UpdateState& s) {
        s.etag = "e" + std::to_string(i);
        s.last_successful_check_utc = loaded.last_successful_check_utc;
        s.telemetry_daily_token = "t" + std::to_string(i);
      });
    }
  });
  for (int i = 0; i < 50; ++i) commands::ignore_update_version("1." + std::to_string(i));
  // Both loops have ended after this, so the last round, i = 49, decides the values below.
  check.join();
  const UpdateState after = load_update_state();
  EXPECT_EQ(after.ignored_version, "1.49");
  EXPECT_EQ(after.etag, "e49");
  EXPECT_EQ(after.telemetry_daily_token, "t49");
  EXPECT_EQ(after.cached_manifest, kFull.cached_manifest);
}

}  // namespace
}  // namespace quarnel
