// The credential store against the real Secret Service of the session bus
// (gnome-keyring, started unlocked by the test runner).
#include "files/secret_store.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <random>

#include "support/shell_command.h"

namespace quarnel {
namespace {

// A user key no other run uses; its entry is removed when the test ends.
class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "these tests need a session bus with an unlocked Secret Service";
    std::random_device rd;
    // The process id and a random number keep runs that share a session apart. The result stays
    // far below 513 bytes, which the key limit test needs for its padding.
    key_ = "quarnel-test-" + std::to_string(getpid()) + "-" + std::to_string(rd());
  }
  // Runs after a failed assertion too. Deleting a missing entry succeeds, so tests that have
  // already removed theirs need no special case.
  void TearDown() override { (void)secret_delete(key_); }

  std::string key_;
};

std::string text_of(const AppError& e) { return format_app_error(e); }

// Repeats a whole string, because the characters used here take several bytes and the std::string
// fill constructor repeats only one.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Absence is a successful answer with an empty optional, so callers can tell it from a store that
// failed.
TEST_F(SecretStoreTest, MissingEntryIsNoneAndDeletingItSucceeds) {
  auto got = secret_get(key_);
  ASSERT_TRUE(got.ok()) << text_of(got.error());
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(secret_delete(key_).ok());
}

TEST_F(SecretStoreTest, SetReplacesAndDeleteRemoves) {
  ASSERT_TRUE(secret_set(key_, "first").ok());
  // There is no delete in between: set must overwrite. The two-byte character shows that text
  // outside ASCII comes back unchanged.
  ASSERT_TRUE(secret_set(key_, "second \xc3\xa9").ok());
  auto got = secret_get(key_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::optional<std::string>("second \xc3\xa9"));
  ASSERT_TRUE(secret_delete(key_).ok());
  auto gone = secret_get(key_);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
}

// An empty secret must not look like a missing one; hasKey in the AI settings depends on this
// difference.
TEST_F(SecretStoreTest, EmptySecretReadsBackAsPresent) {
  ASSERT_TRUE(secret_set(key_, "").ok());
  auto got = secret_get(key_);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::optional<std::string>(""));
}

TEST_F(SecretStoreTest, SecretLimitIs1280Utf16CodeUnits) {
  // The text says chars, but the number counts bytes of UTF-16: 1280 code units of two bytes each
  // make 2560.
  const std::string too_long =
      "keyring error: Attribute 'password encoded as UTF-16' is longer than platform limit of "
      "2560 chars";
  struct Case {
    std::string secret;
    bool fits;
  };
  const std::string astral = "\xf0\x9f\x98\x80";  // U+1F600: two code units
  // The rows rule out other ways of counting. 1281 letters are only 1281 UTF-8 bytes and still
  // fail. 641 astral characters are few as characters but make 1282 units and fail, while 640 make
  // exactly 1280 and fit; one more letter gives 1281.
  const Case cases[] = {
      {std::string(1280, 'a'), true},     {std::string(1281, 'a'), false},
      {repeat("\xc3\xa9", 1280), true},  // two UTF-8 bytes, one code unit each
      {repeat(astral, 640), true},        {repeat(astral, 641), false},
      {repeat(astral, 640) + "a", false},
  };
  for (const Case& c : cases) {
    auto set = secret_set(key_, c.secret);
    if (c.fits) {
      ASSERT_TRUE(set.ok()) << text_of(set.error());
      auto got = secret_get(key_);
      ASSERT_TRUE(got.ok());
      // Reading back the whole secret shows that one at the limit is not cut short.
      EXPECT_EQ(*got, std::optional<std::string>(c.secret));
    } else {
      ASSERT_FALSE(set.ok());
      EXPECT_EQ(text_of(set.error()), too_long);
    }
  }
}

TEST_F(SecretStoreTest, UserKeyLimitIs513BytesInAllThreeOperations) {
  // Pads the unique key to exactly 513 bytes. The subtraction is unsigned, so key_ must not be
  // longer than that.
  const std::string at_limit = key_ + std::string(513 - key_.size(), 'k');
  const std::string over = at_limit + "k";
  const std::string too_long =
      "keyring error: Attribute 'user' is longer than platform limit of 513 chars";
  ASSERT_TRUE(secret_set(at_limit, "s").ok());
  auto got = secret_get(at_limit);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, std::optional<std::string>("s"));
  // TearDown removes only key_, so this longer key has to be deleted here.
  EXPECT_TRUE(secret_delete(at_limit).ok());

  auto set = secret_set(over, "s");
  auto get = secret_get(over);
  auto del = secret_delete(over);
  ASSERT_FALSE(set.ok());
  ASSERT_FALSE(get.ok());
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(text_of(set.error()), too_long);
  EXPECT_EQ(text_of(get.error()), too_long);
  EXPECT_EQ(text_of(del.error()), too_long);
}

TEST_F(SecretStoreTest, KeyWithANulCharacterIsRefusedAndCannotReachAnotherEntry) {
  ASSERT_TRUE(secret_set(key_, "mine").ok());
  // The NUL is added as a counted character. Passed on as a C string, this key would end at the
  // NUL and name the entry of key_.
  const std::string aliased = key_ + std::string(1, '\0') + "x";
  const std::string refused = "keyring error: Attribute user is invalid: contains a NUL character";
  auto set = secret_set(aliased, "other");
  auto get = secret_get(aliased);
  auto del = secret_delete(aliased);
  ASSERT_FALSE(set.ok());
  ASSERT_FALSE(get.ok());
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(text_of(set.error()), refused);
  EXPECT_EQ(text_of(get.error()), refused);
  EXPECT_EQ(text_of(del.error()), refused);
  // The set and the delete above were both aimed at this entry by way of the NUL; its old value
  // shows that neither got through.
  EXPECT_EQ(*secret_get(key_), std::optional<std::string>("mine"));
}

// An item stored by another program under the same attributes whose secret
// is not text.
TEST_F(SecretStoreTest, NonTextSecretFromAnotherProgramIsAnEncodingError) {
  // The attribute names must be those secret_get looks under, or it would find no entry instead of
  // a bad one. The null name ends the list.
  static const SecretSchema schema = {"org.example.Other",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  // 0xff cannot occur in UTF-8, so decoding has to fail. The length is passed with the bytes, so
  // the zero in the middle does not end the secret.
  const char bytes[] = {'\xff', '\xfe', '\x00', 'x'};
  SecretValue* value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
  GError* error = nullptr;
  // The attributes follow as name and value pairs up to the closing nullptr. With key_ as the
  // username, TearDown removes this item as well.
  secret_password_store_binary_sync(&schema, SECRET_COLLECTION_DEFAULT, "other", value, nullptr,
                                    &error, "service", "quarnel-shell", "username", key_.c_str(),
                                    nullptr);
  // Released before the assertion, which may leave the test early.
  secret_value_unref(value);
  ASSERT_EQ(error, nullptr) << error->message;
  auto got = secret_get(key_);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(text_of(got.error()), "keyring error: Data is not UTF-8 encoded");
}

// Runs the probe with the session bus pointed at a socket that does not exist.
std::string probe_without_bus(const std::string& args) {
  // The arguments go into the shell command unquoted, so they must be plain words separated by
  // spaces.
  return test::command_output(
      "env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quarnel-test-bus "
      "DISPLAY= " QUARNEL_SECRET_PROBE " " +
      args);
}

TEST(SecretStoreUnreachableTest, StoreThatCannotBeReachedGivesTheNoAccessText) {
  const std::string prefix = "keyring error: Couldn't access platform secure storage: ";
  for (const char* args : {"get some-user", "set some-user pw", "delete some-user"}) {
    std::string out = probe_without_bus(args);
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << args << ": " << out;
    // The prefix alone would say nothing about the cause, so some text has to follow it.
    EXPECT_GT(out.size(), prefix.size()) << "the service's own text follows";
  }
  // Limits are checked before the store is asked.
  std::string over = probe_without_bus("get " + std::string(514, 'k'));
  EXPECT_EQ(over, "keyring error: Attribute 'user' is longer than platform limit of 513 chars");
}

}  // namespace
}  // namespace quarnel
