// The three profile commands through the dispatcher, with the texts the page
// receives, over a temporary home and the real Secret Service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <regex>

#include "app/command_table.h"
#include "files/secret_store.h"
#include "profiles/profile_store.h"
#include "support/dispatch_call.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace quarnel {
namespace {

using test::read_file;
using test::TempHome;

// Sends save, list and delete commands by name with JSON text as arguments, then checks the
// answers against the profile file and the credential service. Tests go through ok or err, which
// both rely on call to wait for the answer and differ in the outcome they demand. Arguments for a
// save come from input, and a secret is added beside its object by the test. The fixture supplies
// a temporary home, but secrets live outside it, so ids that may own one are collected in used_
// and cleared when the test ends.
CommandResult call(const std::string& name, const std::string& args) {
  auto started = test::start_command(name, json::parse(args), nullptr);
  EXPECT_TRUE(started.handled);
  // The wait is bounded because get() on an answer that never comes would block the whole test
  // run. The substitute error lets the caller go on and fail in its own comparison.
  if (started.answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << name << " was never answered";
    return fail(std::string("no answer"));
  }
  return started.answer.get();
}

// The answer text of a call that must succeed.
std::string ok(const std::string& name, const std::string& args) {
  CommandResult r = call(name, args);
  EXPECT_TRUE(r.ok()) << name << " " << args << ": " << (r.ok() ? "" : r.error());
  // A failed expectation does not stop the test, so the caller carries on with an empty string.
  return r.ok() ? r.value() : std::string();
}

// The mirror of ok: hands back the error text of a call that must fail. An unexpected success
// yields an empty string, which then also fails the caller's comparison with the expected text.
std::string err(const std::string& name, const std::string& args) {
  CommandResult r = call(name, args);
  EXPECT_FALSE(r.ok()) << name << " " << args << " answered " << (r.ok() ? r.value() : "");
  return r.ok() ? std::string() : r.error();
}

// Builds the arguments of a save around a valid password profile. The keys of extra, itself a JSON
// object, are merged into the inner object: {"port":2200} adds a port, {"name":5} replaces the
// name. A secret cannot be passed this way, since it belongs next to "input" and not inside it.
std::string input(const std::string& id, const std::string& name, const std::string& extra = "") {
  json in = {{"id", id},
             {"name", name},
             {"host", "h.example"},
             {"username", "u"},
             {"authType", "password"}};
  if (!extra.empty()) in.update(json::parse(extra));
  return json{{"input", in}}.dump();
}

// gtest builds a new fixture object for each test, so files written to one test's home are not
// seen by the next. The credential service is shared, which is why ids carry a prefix and are
// remembered.
class ProfileCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "these tests need a session bus with an unlocked Secret Service";
    std::random_device rd;
    // Process id and random number keep runs that share one credential service from meeting each
    // other's entries.
    prefix_ = "quarnel-cmd-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()) + "-";
  }
  void TearDown() override {
    // Many of these ids never had a secret, so the result of the deletion is ignored.
    for (const std::string& id : used_) (void)secret_delete(id);
  }
  // Makes an id unique to this run and records it for TearDown. An id obtained in another way has
  // to be added to used_ by the test itself.
  std::string id(const std::string& suffix) {
    used_.push_back(prefix_ + suffix);
    return used_.back();
  }

  TempHome home_;
  std::string prefix_;
  std::vector<std::string> used_;
};

TEST_F(ProfileCommandsTest, BlankNameOrHostIsRefusedBeforeTheFolderIsMade) {
  for (const char* extra : {R"({"name":"  "})", R"({"host":"\t\u3000"})", R"({"host":""})"}) {
    EXPECT_EQ(err("save_profile", input("", "n", extra)),
              "config error: name and host are required");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.app_dir()));
}

TEST_F(ProfileCommandsTest, InvalidAuthTypeIsCheckedBeforeABrokenFile) {
  // With an unreadable file in place, the error that comes back shows which check ran first: a bad
  // authType wins, and only a valid one gets as far as the file.
  home_.write_profiles("{ not json");
  EXPECT_EQ(err("save_profile", input("", "n", R"({"authType":"Password"})")),
            "config error: invalid auth_type: Password");
  // Unlike name and host, authType is not trimmed, so the leading space makes the value invalid
  // and shows up as a double space in the message.
  EXPECT_EQ(err("save_profile", input("", "n", R"({"authType":" password"})")),
            "config error: invalid auth_type:  password");
  EXPECT_EQ(err("save_profile", input("", "n")).rfind("json error: ", 0), 0u);
  EXPECT_EQ(read_file(home_.profiles_file()), "{ not json");
}

TEST_F(ProfileCommandsTest, ArgumentErrorsUseTheArgumentErrorText) {
  const std::string p = "invalid args `input` for command `save_profile`: ";
  struct Case {
    std::string args;
    std::string error;
  };
  // A missing argument and a missing field inside "input" have different texts. With both name and
  // username absent, name is the one reported. The last case cuts off the closing brace of the
  // built text to put a secret of the wrong type beside "input".
  const Case cases[] = {
      {R"({"secret":"x"})", p + "command save_profile missing required key input"},
      {R"({"input":null})", p + "invalid type: null, expected struct ProfileInput"},
      {R"({"input":{"id":"","host":"h","authType":"password"}})", p + "missing field `name`"},
      {R"({"input":{"name":"n","host":"h","authType":"password"}})",
       p + "missing field `username`"},
      {input("", "n", R"({"port":70000})"), p + "invalid value: integer `70000`, expected u16"},
      {input("", "n", R"({"port":-1})"), p + "invalid value: integer `-1`, expected u16"},
      {input("", "n", R"({"port":"22"})"), p + "invalid type: string \"22\", expected u16"},
      {input("", "n", R"({"name":5})"), p + "invalid type: integer `5`, expected a string"},
      {input("", "n", R"({"keyPath":[]})"), p + "invalid type: sequence, expected a string"},
      {R"({"input":"x"})", p + "invalid type: string \"x\", expected struct ProfileInput"},
      {input("", "n", "").substr(0, input("", "n").size() - 1) + R"(,"secret":5})",
       "invalid args `secret` for command `save_profile`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const Case& c : cases) EXPECT_EQ(err("save_profile", c.args), c.error) << c.args;
  EXPECT_FALSE(std::filesystem::exists(home_.app_dir()));
}

TEST_F(ProfileCommandsTest, NewProfileGetsAFreshUuidAndIsReplacedInPlace) {
  // One profile before and one after the new one make its position visible: a replacement that
  // removed and appended would move it from index 1 to the end.
  ok("save_profile", input(id("first"), "First"));
  std::string answer = ok("save_profile", input("", "  New  ", R"({"username":"  bob "})"));
  json saved = json::parse(answer);
  const std::string new_id = saved["id"];
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  EXPECT_TRUE(std::regex_match(
      new_id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << new_id;
  used_.push_back(new_id);
  // The whole text is compared, so key order counts too. Name and username arrive trimmed, the
  // port that was not given becomes 22, and keyPath is left out when there is none.
  EXPECT_EQ(answer, R"({"id":")" + new_id +
                        R"(","name":"New","host":"h.example","port":22,"username":"bob",)"
                        R"("authType":"password"})");
  ok("save_profile", input(id("last"), "Last"));

  ok("save_profile", input(new_id, "Renamed", R"({"port":2200,"authType":"privateKey"})"));
  auto list = load_profiles();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].id, new_id);  // same position
  EXPECT_EQ((*list)[1].name, "Renamed");
  EXPECT_EQ((*list)[1].port, 2200);
  EXPECT_NE(ok("save_profile", input("", "Other")), answer);  // another UUID
}

TEST_F(ProfileCommandsTest, FieldsAreStoredAsTheRulesSay) {
  struct Case {
    std::string extra;
    std::string stored;  // the answer after the id
  };
  const std::string base = R"(,"host":"h.example","port":22,"username":"u",)";
  // A blank or null keyPath is dropped, but any other is kept with its spaces, while host and
  // username are trimmed. Username may end up empty, and a port of 0 is stored as given, not
  // turned into 22.
  const Case cases[] = {
      {R"({"keyPath":"   "})", base + R"("authType":"password"})"},
      {R"({"keyPath":" /k/id "})", base + R"("authType":"password","keyPath":" /k/id "})"},
      {R"({"keyPath":null})", base + R"("authType":"password"})"},
      {R"({"username":" \u00a0 "})",
       R"(,"host":"h.example","port":22,"username":"","authType":"password"})"},
      {R"({"host":" h.example\n","port":0})",
       R"(,"host":"h.example","port":0,"username":"u","authType":"password"})"},
  };
  for (const Case& c : cases) {
    // The id is the same in every round, so later cases replace the earlier record. The null
    // keyPath case thus also shows that the path stored just before does not linger.
    const std::string pid = id("f");
    std::string answer = ok("save_profile", input(pid, "n", c.extra));
    EXPECT_EQ(answer, R"({"id":")" + pid + R"(","name":"n")" + c.stored) << c.extra;
  }
  // An id is taken as received, spaces included, and appended when unknown.
  const std::string spaced = std::string(" ").append(id("spaced")).append(" ");
  // The spaces make this a different key from the one id() recorded, so it needs its own entry for
  // cleanup.
  used_.push_back(spaced);
  json saved = json::parse(ok("save_profile", input(spaced, "n")));
  EXPECT_EQ(saved["id"], spaced);
  auto list = load_profiles();
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->back().id, spaced);
}

TEST_F(ProfileCommandsTest, SecretIsStoredOnlyWhenGivenAndNonEmpty) {
  const std::string pid = id("s");
  // Removes the outer closing brace and adds the secret, given as JSON text, next to "input".
  const auto with_secret = [&](const std::string& secret_json) {
    std::string args = input(pid, "n");
    args.pop_back();
    return args + R"(,"secret":)" + secret_json + "}";
  };
  ok("save_profile", input(pid, "n"));
  EXPECT_FALSE(secret_get(pid)->has_value());
  ok("save_profile", with_secret(R"("hunter2")"));
  for (const char* keep : {"null", R"("")"}) {
    ok("save_profile", with_secret(keep));
    EXPECT_EQ(*secret_get(pid), std::optional<std::string>("hunter2")) << keep;
  }
  ok("save_profile", input(pid, "n"));  // absent
  EXPECT_EQ(*secret_get(pid), std::optional<std::string>("hunter2"));
  // A single space is not empty: it replaces the stored secret and is not trimmed.
  ok("save_profile", with_secret(R"(" ")"));
  EXPECT_EQ(*secret_get(pid), std::optional<std::string>(" "));
}

TEST_F(ProfileCommandsTest, SecretTooLongFailsAfterTheProfileIsSaved) {
  const std::string pid = id("long");
  std::string args = input(pid, "n");
  args.pop_back();
  // Each x takes two bytes in UTF-16, so 1281 of them make 2562, just over the limit of 2560; 1280
  // would land exactly on it.
  args += R"(,"secret":")" + std::string(1281, 'x') + "\"}";
  EXPECT_EQ(err("save_profile", args),
            "keyring error: Attribute 'password encoded as UTF-16' is longer than platform limit "
            "of 2560 chars");
  // The profile is written before the secret, so a refused secret still leaves the profile in the
  // file.
  EXPECT_TRUE(find_profile(pid).ok());
}

TEST_F(ProfileCommandsTest, ListShowsWhichProfilesHaveASecret) {
  const std::string with = id("with");
  const std::string empty = id("empty");
  const std::string none = id("none");
  ok("save_profile", input(with, "a", R"({"keyPath":"/k"})"));
  ok("save_profile", input(empty, "b"));
  ok("save_profile", input(none, "c"));
  ASSERT_TRUE(secret_set(with, "pw").ok());
  ASSERT_TRUE(secret_set(empty, "").ok());  // an empty stored secret is present
  // A profile whose secret cannot be read (its id breaks the key limit).
  auto list = load_profiles();
  // Written with save_profiles directly, next to the three normal ones. A secret that cannot be
  // read must show as false for that profile and not fail the whole list.
  Profile broken{std::string(514, 'z'), "d", "h", 22, "u", "password", std::nullopt};
  list->push_back(broken);
  ASSERT_TRUE(save_profiles(*list).ok());

  json listed = json::parse(ok("list_profiles", "{}"));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0]["hasSecret"], true);
  EXPECT_EQ(listed[1]["hasSecret"], true);
  EXPECT_EQ(listed[2]["hasSecret"], false);
  EXPECT_EQ(listed[3]["hasSecret"], false);
  std::string text = ok("list_profiles", R"({"ignored":1})");
  // Cuts the answer at the end of the first profile, without its brace. The call's unknown
  // argument is ignored, and hasSecret comes after the stored fields.
  EXPECT_EQ(text.substr(0, text.find("},")),
            R"([{"id":")" + with +
                R"(","name":"a","host":"h.example","port":22,"username":"u","authType":"password",)"
                R"("keyPath":"/k","hasSecret":true)");
}

TEST_F(ProfileCommandsTest, ListAnswersTheLoadErrorText) {
  // No file yet counts as an empty list, not as an error.
  EXPECT_EQ(ok("list_profiles", "{}"), "[]");
  home_.write_profiles("[{\"id\":\"a\"");
  // The text is 10 characters long and ends inside the object. Adding the brace and bracket below
  // makes it well formed, and the missing name is then reported at the brace, character 11.
  EXPECT_EQ(err("list_profiles", "{}"),
            "json error: EOF while parsing an object at line 1 column 10");
  home_.write_profiles("[{\"id\":\"a\"}]");
  EXPECT_EQ(err("list_profiles", "{}"), "json error: missing field `name` at line 1 column 11");
}

TEST_F(ProfileCommandsTest, DeleteRemovesEveryCopyAndTheSecret) {
  const std::string dup = id("dup");
  const std::string other = id("other");
  Profile a{dup, "one", "h", 22, "u", "password", std::nullopt};
  Profile b{other, "two", "h", 22, "u", "password", std::nullopt};
  Profile c{dup, "three", "h", 22, "u", "password", std::nullopt};
  // The list is written directly because a save command with a known id replaces a profile and so
  // could not create the duplicate.
  ASSERT_TRUE(save_profiles({a, b, c}).ok());
  ASSERT_TRUE(secret_set(dup, "pw").ok());

  // Saving with a duplicated id replaces the first only.
  ok("save_profile", input(dup, "ONE"));
  auto list = load_profiles();
  EXPECT_EQ((*list)[0].name, "ONE");
  EXPECT_EQ((*list)[2].name, "three");

  // Both remaining copies, "ONE" and "three", go in one call, and the answer is the JSON text
  // null.
  EXPECT_EQ(ok("delete_profile", json{{"id", dup}}.dump()), "null");
  list = load_profiles();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, other);
  EXPECT_FALSE(secret_get(dup)->has_value());

  // Deleting an unknown id succeeds and leaves the file's bytes as they were. Deleting the last
  // profile leaves an empty list, not a missing file.
  const std::string before = read_file(home_.profiles_file());
  EXPECT_EQ(ok("delete_profile", R"({"id":"nobody"})"), "null");
  EXPECT_EQ(read_file(home_.profiles_file()), before);
  EXPECT_EQ(ok("delete_profile", json{{"id", other}}.dump()), "null");
  EXPECT_EQ(read_file(home_.profiles_file()), "[]");
}

TEST_F(ProfileCommandsTest, DeleteWithNoFileLeavesAnEmptyList) {
  EXPECT_EQ(ok("delete_profile", R"({"id":"nobody"})"), "null");
  EXPECT_EQ(read_file(home_.profiles_file()), "[]");
  EXPECT_EQ(err("delete_profile", R"({})"),
            "invalid args `id` for command `delete_profile`: command delete_profile missing "
            "required key id");
}

// The secret may go only once the file has been dealt with. In the other order, a failed delete
// would leave a profile listed with its password gone.
TEST_F(ProfileCommandsTest, DeleteFailsOnABrokenFileAndKeepsTheSecret) {
  const std::string pid = id("keep");
  ASSERT_TRUE(secret_set(pid, "pw").ok());
  std::filesystem::create_directories(home_.profiles_file());  // a folder in its place
  EXPECT_EQ(err("delete_profile", json{{"id", pid}}.dump()),
            "io error: Is a directory (os error 21)");
  EXPECT_EQ(*secret_get(pid), std::optional<std::string>("pw"));
}

TEST_F(ProfileCommandsTest, SaveOverAFileThatCannotBeReadWritesNothing) {
  // profiles.json is a link to a file that is not there (a folder not
  // mounted, say): the save must not replace the link with a new list.
  std::filesystem::create_directories(home_.app_dir());
  // The folder "elsewhere" is not created either, so nothing can be opened through the link.
  const auto target = home_.root() / "elsewhere" / "profiles.json";
  std::filesystem::create_symlink(target, home_.profiles_file());
  // Opening the link gives the same system error as a file that was never there, yet it must not
  // be taken for an empty list as in a fresh home.
  EXPECT_EQ(err("save_profile", input("", "n")),
            "io error: No such file or directory (os error 2)");
  // is_symlink looks at the link itself while exists follows it, so these checks cover both ends:
  // the link is kept and no target was created.
  EXPECT_TRUE(std::filesystem::is_symlink(home_.profiles_file()));
  EXPECT_EQ(std::filesystem::read_symlink(home_.profiles_file()), target);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(err("list_profiles", "{}"), "io error: No such file or directory (os error 2)");
}

// "ai-api-key" names the AI key's entry in the same credential service, so
// no profile command may read, write or delete it as a profile's secret.
TEST_F(ProfileCommandsTest, TheAiKeyEntryIsNeverAProfilesSecret) {
  const std::string ai_key = "ai-key-" + prefix_;
  ASSERT_TRUE(secret_set("ai-api-key", ai_key).ok());
  // This entry has a fixed name that is not in used_, so TearDown would leave it behind. The
  // destructor deletes it however the test ends, a failed ASSERT included.
  struct Restore {
    ~Restore() { (void)secret_delete("ai-api-key"); }
  } restore;

  // Saving under that id is refused before the file is touched, secret or not.
  for (const char* extra : {R"({})", R"({"secret":"other"})"}) {
    std::string args = input("ai-api-key", "n");
    json with = json::parse(args);
    // Merged at the top level, so the secret lands beside "input" where the command looks for it.
    with.update(json::parse(extra));
    EXPECT_EQ(err("save_profile", with.dump()), "config error: reserved profile id: ai-api-key");
  }
  EXPECT_FALSE(std::filesystem::exists(home_.profiles_file()));

  // A profile file edited by hand to hold that id: listed without a secret,
  // deleted from the file while the AI key stays.
  const std::string other = id("other");
  Profile reserved{"ai-api-key", "r", "h", 22, "u", "password", std::nullopt};
  Profile normal{other, "o", "h", 22, "u", "password", std::nullopt};
  // save_profiles accepts the reserved id, which lets the test set up a file that the save command
  // would refuse to produce.
  ASSERT_TRUE(save_profiles({reserved, normal}).ok());
  json listed = json::parse(ok("list_profiles", "{}"));
  ASSERT_EQ(listed.size(), 2u);
  // The service does hold an entry under this id, so false here means the listing treats the id as
  // special.
  EXPECT_EQ(listed[0]["hasSecret"], false);
  EXPECT_EQ(ok("delete_profile", R"({"id":"ai-api-key"})"), "null");
  auto left = load_profiles();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].id, other);
  EXPECT_EQ(*secret_get("ai-api-key"), std::optional<std::string>(ai_key));
}

// Nothing secret reaches a file in the per-user folder, nor an answer.
TEST_F(ProfileCommandsTest, SecretNeverReachesAFileOrAnAnswer) {
  const std::string secret = "s3cret-" + prefix_ + "-marker";
  const std::string pid = id("grep");
  std::string args = input(pid, "n");
  args.pop_back();
  args += R"(,"secret":")" + secret + "\"}";
  std::vector<std::string> answers;
  answers.push_back(ok("save_profile", args));
  answers.push_back(ok("save_profile", args));  // replacing
  answers.push_back(ok("list_profiles", "{}"));
  // A failing save after the secret was given.
  std::string bad = args;
  // "password" occurs in the arguments only as the authType value, so this makes the auth type
  // invalid while the secret stays in the call. The resulting error text is searched like the
  // other answers.
  bad.replace(bad.find("password"), 8, "Password");
  answers.push_back(err("save_profile", bad));
  // Proves that the secret really was stored; without that, finding it nowhere would mean little.
  ASSERT_EQ(*secret_get(pid), std::optional<std::string>(secret));

  for (const std::string& a : answers) EXPECT_EQ(a.find(secret), std::string::npos) << a;
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home_.root())) {
    if (!e.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(read_file(e.path()).find(secret), std::string::npos) << e.path();
  }
  // Guards against a scan that passes because it met no file at all.
  EXPECT_GE(files, 1);
}

}  // namespace
}  // namespace quarnel
