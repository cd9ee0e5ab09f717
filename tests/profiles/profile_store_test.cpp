// The profile store over a real per-user folder in a temporary home.
#include "profiles/profile_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "files/atomic_file.h"
#include "files/config_dir.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace quarnel {
namespace {

using test::read_file;
using test::TempHome;

// Exercises the profile store, the configuration folder lookup and the atomic file write on a real
// file system. The store's functions take no path and find their folder through the environment,
// so a TempHome has to be built before they are called. Tests then arrange the folder by hand or
// by saving, call the store, and compare the loaded list, the raw bytes or the formatted error.
// make() fills in fixed values for everything but id and name, the two fields these tests tell
// profiles apart by.
Profile make(std::string id, std::string name) {
  return Profile{std::move(id), std::move(name), "host", 22, "user", "password", std::nullopt};
}

TEST(ConfigDirTest, FollowsXdgConfigHomeOnlyWhenAbsolute) {
  TempHome home;
  struct Case {
    const char* xdg;  // null: unset
    std::filesystem::path want;
  };
  // Only an absolute path is taken from the variable. Unset, empty and relative values all fall
  // back to `.config` under the home folder, and the application folder name is appended in either
  // case.
  const Case cases[] = {
      {"/somewhere/conf", "/somewhere/conf/quarnel-shell"},
      {nullptr, home.root() / ".config" / "quarnel-shell"},
      {"", home.root() / ".config" / "quarnel-shell"},
      {"relative/conf", home.root() / ".config" / "quarnel-shell"},
  };
  for (const Case& c : cases) {
    // Unset and empty are separate cases, and setenv cannot express the first, so a null pointer
    // selects unsetenv.
    if (c.xdg == nullptr) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", c.xdg, 1);
    }
    auto dir = app_config_dir();
    ASSERT_TRUE(dir.ok());
    EXPECT_EQ(*dir, c.want) << (c.xdg ? c.xdg : "(unset)");
  }
  EXPECT_FALSE(std::filesystem::exists(home.root() / ".config"));  // never created by a lookup
}

TEST(ProfileStoreTest, NoFolderAndNoFileReadsAsAnEmptyListAndCreatesNothing) {
  TempHome home;
  auto profiles = load_profiles();
  ASSERT_TRUE(profiles.ok());
  EXPECT_TRUE(profiles->empty());
  // A missing file counts as an empty list, so the lookup ends in "not found" and not in an I/O
  // error.
  auto found = find_profile("abc");
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(format_app_error(found.error()), "config error: profile not found: abc");
  EXPECT_FALSE(std::filesystem::exists(home.root() / "config"));
}

TEST(ProfileStoreTest, SavingCreatesTheFolderAndAnEmptyListIsTwoCharacters) {
  TempHome home;
  // No folder exists yet; saving has to create it, even for a list with nothing in it.
  ASSERT_TRUE(save_profiles({}).ok());
  EXPECT_EQ(read_file(home.profiles_file()), "[]");
}

TEST(ProfileStoreTest, SaveWritesTheListItGetsInOrderWithDuplicates) {
  TempHome home;
  // The ids are out of order and "b" occurs twice, so sorting or merging on save would change the
  // size or the name at index 2.
  std::vector<Profile> list = {make("b", "1"), make("a", "2"), make("b", "3")};
  ASSERT_TRUE(save_profiles(list).ok());
  auto loaded = load_profiles();
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->size(), 3u);
  EXPECT_EQ((*loaded)[2].name, "3");
  auto found = find_profile("b");
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->name, "1");  // the first of two with the same id
  // Ids are matched byte for byte.
  EXPECT_FALSE(find_profile("B").ok());
  EXPECT_FALSE(find_profile(" b").ok());
}

TEST(ProfileStoreTest, UnreadableFilesAreIoErrorsAndMalformedOnesJsonErrors) {
  struct Case {
    const char* name;
    std::function<void(const TempHome&)> prepare;
    // Holds the complete formatted message, category included; it is compared for equality below.
    const char* prefix;
  };
  // The error numbers are Linux errno values, such as 40 for a symbolic link loop. Categories
  // depend on the stage that fails: opening, reading and the UTF-8 check give I/O errors, while
  // text that decodes but does not parse gives a JSON error.
  const Case cases[] = {
      {"folder named profiles.json",
       [](const TempHome& h) { std::filesystem::create_directories(h.profiles_file()); },
       "io error: Is a directory (os error 21)"},
      {"not UTF-8", [](const TempHome& h) { h.write_profiles("[\"\xff\"]"); },
       "io error: stream did not contain valid UTF-8"},
      {"byte-order mark", [](const TempHome& h) { h.write_profiles("\xef\xbb\xbf[]"); },
       "json error: expected value at line 1 column 1"},
      {"empty file", [](const TempHome& h) { h.write_profiles(""); },
       "json error: EOF while parsing a value at line 1 column 0"},
      // Failures other than "no such file" are not an empty list.
      {"link to nowhere",
       [](const TempHome& h) {
         std::filesystem::create_directories(h.app_dir());
         // Opening a dangling link fails with the same errno as an absent file. The link itself
         // exists, though, so the store must report an error here where it returns an empty list
         // for a file that is not there.
         std::filesystem::create_symlink(h.root() / "gone.json", h.profiles_file());
       },
       "io error: No such file or directory (os error 2)"},
      {"link to itself",
       [](const TempHome& h) {
         std::filesystem::create_directories(h.app_dir());
         // The link is its own target, so resolving it never reaches a file and the system gives
         // up.
         std::filesystem::create_symlink(h.profiles_file(), h.profiles_file());
       },
       "io error: Too many levels of symbolic links (os error 40)"},
      {"a file where the folder should be",
       [](const TempHome& h) {
         std::filesystem::create_directories(h.app_dir().parent_path());
         // The temporary stream is destroyed at the end of the statement, which flushes and closes
         // the file before the store looks at it.
         std::ofstream(h.app_dir()) << "not a folder";
       },
       "io error: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    // A fresh home for each case keeps one obstacle, such as a folder in place of the file, from
    // affecting the next.
    TempHome home;
    c.prepare(home);
    auto loaded = load_profiles();
    ASSERT_FALSE(loaded.ok()) << c.name;
    EXPECT_EQ(format_app_error(loaded.error()), c.prefix) << c.name;
    // The lookup must pass on the load error unchanged and not turn it into "profile not found".
    auto found = find_profile("x");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(format_app_error(found.error()), c.prefix) << c.name;
  }
}

TEST(ProfileStoreTest, SaveFailsWithAnIoErrorWhenTheFolderCannotBeMade) {
  TempHome home;
  // Only the parent is created; a regular file then takes the application folder's name, so the
  // folder cannot be made.
  std::filesystem::create_directories(home.root() / "config");
  std::ofstream(home.app_dir()) << "a file where the folder should be";
  auto saved = save_profiles({make("a", "n")});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), AppErrorKind::Io);
}

TEST(ProfileStoreTest, ProgramWrittenFileIsReproducedByteForByte) {
  TempHome home;
  // Kept as raw bytes, so differences in spacing, key order or escapes would show after loading
  // and saving.
  const std::string original =
      read_file(std::filesystem::path(QUARNEL_PROFILE_FIXTURES) / "written.json");
  home.write_profiles(original);
  auto loaded = load_profiles();
  ASSERT_TRUE(loaded.ok()) << format_app_error(loaded.error());
  ASSERT_TRUE(save_profiles(*loaded).ok());
  EXPECT_EQ(read_file(home.profiles_file()), original);
}

// A reader running beside repeated saves sees one whole list or the other.
TEST(ProfileStoreTest, ReaderBesideRepeatedSavesNeverSeesAPartialFile) {
  TempHome home;
  std::vector<Profile> small = {make("s", "small")};
  std::vector<Profile> large;
  for (int i = 0; i < 200; ++i) large.push_back(make("id-" + std::to_string(i), "large"));
  // Saved before the writer starts, so the file exists from the first read. Otherwise a reader
  // could rightly get an empty list, whose size 0 counts as a failure below.
  ASSERT_TRUE(save_profiles(small).ok());

  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Even rounds write 200 profiles and odd ones a single profile, so each save changes the size
    // and the first differs from what is already there.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(save_profiles(i % 2 ? small : large).ok());
    done = true;
  });
  int reads = 0;
  // Failures are counted and judged after the join. Leaving the test from inside the loop would
  // destroy a thread that is still joinable, which terminates the program.
  int failures = 0;
  while (!done) {
    auto loaded = load_profiles();
    ++reads;
    // A whole list has 1 or 200 entries; an error or another size means the reader caught a save
    // halfway.
    if (!loaded.ok() || (loaded->size() != small.size() && loaded->size() != large.size())) {
      ++failures;
    }
  }
  // Joining first also ensures that no save is in progress when the folder is listed.
  writer.join();
  EXPECT_EQ(failures, 0) << "of " << reads << " reads";
  // Without at least one read, zero failures would prove nothing.
  EXPECT_GT(reads, 0);
  // No temporary file is left behind.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(home.app_dir())) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "profiles.json");
  }
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFileTest, ReplacesContentAndReportsAMissingFolder) {
  TempHome home;
  std::filesystem::path file = home.root() / "f.json";
  ASSERT_TRUE(write_file_atomically(file, "one").ok());
  // The second write must replace the first; appending would leave "onetwo".
  ASSERT_TRUE(write_file_atomically(file, "two").ok());
  EXPECT_EQ(read_file(file), "two");
  // This function does not create parent folders, unlike save_profiles, so the absent "no" folder
  // surfaces as an I/O error.
  auto missing = write_file_atomically(home.root() / "no" / "f.json", "x");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(format_app_error(missing.error()), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quarnel
