// ai_get_config and ai_save_config through the dispatcher: the file's exact
// bytes, the strict reader's texts, and the key in the real Secret Service.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ai/ai_commands.h"
#include "ai_test_util.h"
#include "support/files.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// Drives the two settings commands against a temporary home and the session's Secret Service, and
// compares answers, file bytes and the stored key as exact text. A test usually puts a file in
// place with write() or save(), reads it back through get(), and looks past the commands with
// read_file() and stored_key(). Failures come back as strings that start with "ERR:", so good and
// bad outcomes fit in one table. The home is new for each test, but the credential entry is shared
// by them all.
class AiSettings : public ::testing::Test {
 protected:
  // The entry lives in the service, outside home_, so a key left by one test would turn hasKey
  // true in the next. A fatal failure in here keeps gtest from running the test body.
  void SetUp() override { forget_ai_key(); }
  fs::path file() const { return home_.app_dir() / "ai_config.json"; }
  // The stream does not create folders, so the folder comes first. Binary mode keeps bytes such as
  // \r\n and \xff as given, and the temporary stream closes at the end of the statement, so a
  // following get() sees the whole content.
  void write(const std::string& content) {
    fs::create_directories(home_.app_dir());
    std::ofstream(file(), std::ios::binary) << content;
  }
  std::string get() { return call_ai("ai_get_config", json::object()); }
  std::string save(const json& args) { return call_ai("ai_save_config", args); }
  std::string stored_key() {
    auto key = secret_get(kAiKeyUser);
    if (!key) return "ERR:" + format_app_error(key.error());
    return key->has_value() ? "=" + **key : "<none>";
  }

  TempHome home_;
};

// A missing file is no error: both texts read as empty. Reading must also leave the disk as it
// was, without creating a folder on the way.
TEST_F(AiSettings, NothingStoredReadsEmptyAndCreatesNothing) {
  EXPECT_EQ(get(), R"({"baseUrl":"","model":"","hasKey":false})");
  EXPECT_FALSE(fs::exists(home_.app_dir()));
  EXPECT_FALSE(fs::exists(home_.root() / "config"));
}

TEST_F(AiSettings, SaveWritesTheTrimmedSettingsInFourLines) {
  EXPECT_EQ(save({{"baseUrl", "  https://api.example.test/v1/  "}, {"model", " gpt-x "}}), "null");
  // The bytes are fixed: two spaces of indent, baseUrl before model, and no newline after the
  // closing brace.
  EXPECT_EQ(read_file(file()),
            "{\n  \"baseUrl\": \"https://api.example.test/v1\",\n  \"model\": \"gpt-x\"\n}");
  EXPECT_EQ(get(), R"({"baseUrl":"https://api.example.test/v1","model":"gpt-x","hasKey":false})");
  // A save without an apiKey argument must not create an entry, not even an empty one.
  EXPECT_EQ(stored_key(), "<none>");
}

TEST_F(AiSettings, BaseUrlsAndModelsAreStoredTrimmed) {
  const std::array<std::array<std::string, 4>, 6> cases{{
      {"///", "m", "", "m"},
      {"http://h/ /", "m", "http://h/ ", "m"},
      {"\xe2\x80\x83http://h\xc2\xa0", "\tm\n", "http://h", "m"},
      {"", "", "", ""},
      {"say \"x\" \\ caf\xc3\xa9", "\x01", "say \"x\" \\ caf\xc3\xa9", "\x01"},
      {"http://h///", " a b ", "http://h", "a b"},
  }};
  for (const auto& [base, model, stored_base, stored_model] : cases) {
    EXPECT_EQ(save({{"baseUrl", base}, {"model", model}}), "null") << base;
    json expected = {{"baseUrl", stored_base}, {"model", stored_model}};
    // Comparing parsed JSON leaves the escaping out of this check; the exact bytes are compared
    // once, after the loop.
    EXPECT_EQ(json::parse(read_file(file())), expected) << base;
    auto view = json::parse(get());
    EXPECT_EQ(view["baseUrl"], stored_base) << base;
    EXPECT_EQ(view["model"], stored_model) << base;
  }
  // Escaped only where JSON requires it; other text as UTF-8.
  save({{"baseUrl", "say \"x\" \\ caf\xc3\xa9"}, {"model", "\x01"}});
  EXPECT_EQ(read_file(file()),
            "{\n  \"baseUrl\": \"say \\\"x\\\" \\\\ caf\xc3\xa9\",\n  \"model\": \"\\u0001\"\n}");
}

TEST_F(AiSettings, KeyIsStoredTrimmedAndOnlyReplacedByANonEmptyKey) {
  json base = {{"baseUrl", "http://h"}, {"model", "m"}};
  struct Step {
    json api_key;  // null: absent
    // When this is false and api_key is null, the call carries an explicit null, which must act
    // like a missing argument.
    bool absent;
    std::string stored;
  };
  // The steps build on each other, so their order matters: each expects the key left by the ones
  // before. "" keeps the old key, but "   " is not empty until trimmed, so it replaces sk-2 with
  // an empty key.
  const Step steps[] = {
      {nullptr, true, "<none>"},
      {"  sk-1 \t", false, "=sk-1"},
      {nullptr, false, "=sk-1"},
      {nullptr, true, "=sk-1"},
      {"", false, "=sk-1"},
      {"sk-2", false, "=sk-2"},
      {"   ", false, "="},
      {"", false, "="},
      {"\xe2\x80\x83k\xc2\xa0", false, "=k"},
  };
  for (const Step& s : steps) {
    json args = base;
    if (!s.absent) args["apiKey"] = s.api_key;
    EXPECT_EQ(save(args), "null") << args.dump();
    EXPECT_EQ(stored_key(), s.stored) << args.dump();
    // hasKey tells whether an entry exists, not whether it holds text: after the "   " step the
    // stored key is empty and hasKey is still true.
    bool has_key = s.stored != "<none>";
    EXPECT_EQ(json::parse(get())["hasKey"], has_key) << args.dump();
  }
}

TEST_F(AiSettings, KeyGoesNowhereButTheCredentialStore) {
  const std::string key = "sk-never-in-a-file-0123456789";
  EXPECT_EQ(save({{"baseUrl", "http://h"}, {"model", "m"}, {"apiKey", key}}), "null");
  std::string answer = get();
  EXPECT_EQ(answer, R"({"baseUrl":"http://h","model":"m","hasKey":true})");
  EXPECT_EQ(answer.find(key), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(home_.root())) {
    if (entry.is_regular_file()) {
      // Searching for the start of the key also finds a copy that was cut short.
      EXPECT_EQ(read_file(entry.path()).find("sk-never"), std::string::npos) << entry.path();
    }
  }
}

// The page's copy of the key inside the call's arguments is wiped once
// ai_save_config has read it, whether the save succeeds or fails.
TEST_F(AiSettings, SaveWipesThePagesCopyOfTheKey) {
  for (bool fails : {false, true}) {
    // A folder where the file goes makes the save fail after the reading.
    if (fails) {
      // The first round left a regular file here, and a folder cannot be created over it.
      fs::remove(file());
      fs::create_directories(file());
    }
    // The handler is called directly because the test must look at the arguments afterwards;
    // save() passes them on and gives back only the answer.
    Invoke call;
    call.command = "ai_save_config";
    call.args = json{{"baseUrl", "http://h"}, {"model", "m"}, {"apiKey", "sk-to-be-wiped"}};
    const CommandResult r = commands::ai_save_config(call);
    EXPECT_EQ(r.ok(), !fails);
    // at() throws if the member is gone, so this also requires that apiKey stays in place with an
    // empty value.
    EXPECT_EQ(call.args.at("apiKey"), "") << (fails ? "a failed save" : "a save");
  }
}

TEST_F(AiSettings, FilesAsTheReaderTakesOrRefusesThem) {
  // Lines and columns count from 1, and the empty file gives column 0. In {"model":7} the 7 is the
  // tenth character, hence column 10. Unknown names are skipped whatever their type, and names are
  // case-sensitive, so "Model":5 does no harm. Bytes that are not UTF-8 give an io error, not a
  // json error.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", R"({"baseUrl":"","model":"","hasKey":false})"},
      {" \r\n\t{\"baseUrl\":\"http://h\"}\n ",
       R"({"baseUrl":"http://h","model":"","hasKey":false})"},
      {R"({"model":"m","extra":[1,{"a":null}],"baseUrl":"b","Model":5})",
       R"({"baseUrl":"b","model":"m","hasKey":false})"},
      {"{\n  \"model\": \"a\",\n  \"model\": \"b\"\n}",
       "ERR:json error: duplicate field `model` at line 3 column 9"},
      {"\"just text\"",
       "ERR:json error: invalid type: string \"just text\", expected struct AiConfigFile at line 1 "
       "column 1"},
      {"42",
       "ERR:json error: invalid type: integer `42`, expected struct AiConfigFile at line 1 "
       "column 1"},
      {"\xef\xbb\xbf{}", "ERR:json error: expected value at line 1 column 1"},
      {"", "ERR:json error: EOF while parsing a value at line 1 column 0"},
      {R"({"model":7})",
       "ERR:json error: invalid type: integer `7`, expected a string at line 1 column 10"},
      {"{} x", "ERR:json error: trailing characters at line 1 column 4"},
      {"{\"model\":\"\xff\"}", "ERR:io error: stream did not contain valid UTF-8"},
  };
  for (const auto& [content, expected] : cases) {
    write(content);
    EXPECT_EQ(get(), expected) << content;
  }
}

// A save writes the two known fields afresh and does not merge them into the old file, so "extra"
// is accepted on reading and then lost.
TEST_F(AiSettings, FurtherKeysAreGoneAfterTheNextSave) {
  write(R"({"baseUrl":"http://old","extra":["x"],"model":"m"})");
  EXPECT_EQ(get(), R"({"baseUrl":"http://old","model":"m","hasKey":false})");
  EXPECT_EQ(save({{"baseUrl", "http://old"}, {"model", "m"}}), "null");
  EXPECT_EQ(read_file(file()), "{\n  \"baseUrl\": \"http://old\",\n  \"model\": \"m\"\n}");
}

TEST_F(AiSettings, AFolderInPlaceOfTheFileIsAnIoError) {
  fs::create_directories(file());
  // Only the start is compared, since the rest of the text comes from the system. rfind with
  // position 0 can match nowhere but at the start.
  EXPECT_EQ(get().rfind("ERR:io error: ", 0), 0u);
  // The key is sent along to show the order of work: the file is written first, and its failure
  // ends the command before the credential store is touched.
  EXPECT_EQ(save({{"baseUrl", "b"}, {"model", "m"}, {"apiKey", "sk-x"}}).rfind("ERR:io error: ", 0),
            0u);
  EXPECT_EQ(stored_key(), "<none>");  // the key is not touched when the file fails
}

// A file whose metadata cannot be had, for whatever reason, reads as no
// settings and is not read; only a read that fails is an io error.
TEST_F(AiSettings, AFileWhoseMetadataCannotBeHadReadsAsNoSettings) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"link to nowhere",
       [&] {
         fs::create_directories(home_.app_dir());
         fs::create_symlink(home_.root() / "gone.json", file());
       }},
      {"link to itself",
       [&] {
         fs::create_directories(home_.app_dir());
         // Following this link fails with a loop error, not with "not found", so a reader that
         // forgives only a missing file would fail here.
         fs::create_symlink(file(), file());
       }},
      {"a file where the folder should be",
       [&] {
         // Only the parent is created, because the folder's own name must be free for the regular
         // file.
         fs::create_directories(home_.app_dir().parent_path());
         std::ofstream(home_.app_dir()) << "not a folder";
       }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left; otherwise creating the second link would throw because
    // the name is taken.
    fs::remove_all(home_.app_dir());
    c.prepare();
    EXPECT_EQ(get(), R"({"baseUrl":"","model":"","hasKey":false})") << c.name;
  }
}

TEST_F(AiSettings, ArgumentsAreReadInOrderBeforeAnythingIsDone) {
  // A null model is refused, although a null apiKey is accepted as absent. In the last row the URL
  // and model are good and only the key is wrong, yet nothing may be written: all three arguments
  // are read before the first change.
  const std::pair<json, std::string> cases[] = {
      {{{"model", "m"}},
       "invalid args `baseUrl` for command `ai_save_config`: command ai_save_config missing "
       "required key baseUrl"},
      {{{"baseUrl", "b"}, {"model", nullptr}},
       "invalid args `model` for command `ai_save_config`: invalid type: null, expected a string"},
      {{{"baseUrl", "b"}, {"model", "m"}, {"apiKey", 5}},
       "invalid args `apiKey` for command `ai_save_config`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(save(args), "ERR:" + expected);
  EXPECT_FALSE(fs::exists(home_.app_dir()));
  EXPECT_EQ(stored_key(), "<none>");
}

// ai_get_config in a process whose credential store cannot be reached.
std::string get_without_store() {
  // The literals join into one shell command, so QUARNEL_AI_PROBE has to be a string literal. The
  // changed variables apply to the child process only.
  return command_output(
      "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quarnel-test-bus "
      "DISPLAY= " QUARNEL_AI_PROBE);
}

TEST_F(AiSettings, UnreachableCredentialStoreFailsEvenWithAGoodFile) {
  write(R"({"baseUrl":"http://h","model":"m"})");
  // The store's failure is reported and not turned into hasKey false. The probe runs a second time
  // only if the check fails, to show its output.
  EXPECT_EQ(get_without_store().rfind("ERR:keyring error: ", 0), 0u) << get_without_store();
}

}  // namespace
}  // namespace quarnel::test
