// Tests of the Windows credential store and known-folder lookup, built with
// mingw-w64 and run under wine (see run.sh). A small self-contained program:
// a table of named cases, a summary line, and a non-zero exit on failure.

// windows.h comes first: the other Windows headers need its definitions.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>
#include <wincred.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "files/config_dir.h"
#include "files/secret_store.h"
#include "files/secret_store_windows.h"

namespace {

using namespace quarnel;

// Runs a table of named cases against the Windows credential manager and the known-folder lookup,
// partly through raw Windows calls so that the stored form is checked apart from the code under
// test. The cases report through check(), which counts failures here and carries on, and main
// compares the count before and after a case to call it PASS or FAIL. Most cases share the one
// entry of kUser, so they have to run one after another.
int g_checks_failed = 0;

// A failed check does not end the case, so callers must guard a value themselves before using it,
// with && or an early return.
void check(bool ok, const std::string& what) {
  if (!ok) {
    ++g_checks_failed;
    std::printf("    check failed: %s\n", what.c_str());
  }
}

// Both sides must convert to std::string, because the message is built even when they are equal.
template <class A, class B>
void check_eq(const A& got, const B& want, const std::string& what) {
  check(got == want,
        what + ": got \"" + std::string(got) + "\", want \"" + std::string(want) + "\"");
}

// Widens byte by byte, which is right for ASCII only: a two-byte UTF-8 character would become two
// wrong units.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Null gives an empty string and units outside ASCII become '?', so a null and an empty field look
// the same in the result.
std::string narrow(const wchar_t* w) {
  std::string out;
  for (; w != nullptr && *w != 0; ++w) out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
  return out;
}

std::string error_text(const AppError& e) { return format_app_error(e); }

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Writes a generic credential the way another program might, with a raw blob.
bool write_raw(const std::string& user, const std::vector<BYTE>& blob) {
  // The target name must be the one secret_get looks up, or the raw blob would never be read.
  std::wstring target = wide(user + ".quarnel-shell");
  std::wstring name = wide(user);
  // The braces set the unused fields to zero or null. The structure takes non-const pointers and
  // does not own them, so target and name are local strings that live until the call returns.
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.UserName = name.data();
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // The size is in bytes, not in UTF-16 units, which lets a case store an odd length.
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = const_cast<BYTE*>(blob.data());
  return CredWriteW(&cred, 0) != FALSE;
}

// Has to stay ASCII, since wide() turns it into the target name.
const std::string kUser = "windows-test-profile";

void stored_entry_has_the_fixed_form() {
  const std::string secret = "p\xc3\xa4\xf0\x9f\x98\x80";  // p, U+00E4, U+1F600
  auto set = secret_set(kUser, secret);
  check(set.ok(), "secret_set succeeds");
  PCREDENTIALW cred = nullptr;
  std::wstring target = wide(kUser + ".quarnel-shell");
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    check(false, "CredReadW finds <id>.quarnel-shell, error " + std::to_string(GetLastError()));
    // Without a credential there is nothing to look at, and the checks below would follow a null
    // pointer.
    return;
  }
  check_eq(narrow(cred->TargetName), kUser + ".quarnel-shell", "target name");
  check_eq(narrow(cred->UserName), kUser, "user name");
  // Tested on the pointer itself, because narrow() would hide a null alias behind an empty string.
  check(cred->TargetAlias != nullptr && cred->TargetAlias[0] == 0, "alias is present and empty");
  check(cred->Comment != nullptr && cred->Comment[0] != 0, "a comment names the writer");
  check(cred->Type == CRED_TYPE_GENERIC, "generic type");
  check(cred->Persist == CRED_PERSIST_ENTERPRISE,
        "enterprise persistence, got " + std::to_string(cred->Persist));
  check(cred->AttributeCount == 0, "no attributes");
  // U+1F600 less 0x10000 is 0xF600. Its upper ten bits are 0x3D and its lower ten 0x200, which
  // gives the units D83D and DE00, stored low byte first as 3D D8 00 DE. With two bytes each for p
  // and U+00E4 the blob has 8 bytes.
  const std::vector<BYTE> want = {'p', 0, 0xE4, 0, 0x3D, 0xD8, 0x00, 0xDE};
  // The blob belongs to the memory of cred, so it is copied and checked before CredFree.
  std::vector<BYTE> got(cred->CredentialBlob, cred->CredentialBlob + cred->CredentialBlobSize);
  check(got == want, "blob is UTF-16LE, two bytes per unit, no terminator (size " +
                         std::to_string(got.size()) + ")");
  CredFree(cred);
  auto back = secret_get(kUser);
  check(back.ok() && back->has_value() && **back == secret, "secret_get reads it back");
  check(secret_delete(kUser).ok(), "secret_delete succeeds");
}

void missing_entry_is_none_and_delete_succeeds() {
  (void)secret_delete(kUser);
  // The delete before this clears an entry that an earlier case may have left, for instance by
  // returning early.
  auto got = secret_get(kUser);
  check(got.ok() && !got->has_value(), "missing entry reads as none");
  check(secret_delete(kUser).ok(), "deleting a missing entry succeeds");
}

void set_replaces_and_empty_reads_as_present() {
  check(secret_set(kUser, "first").ok(), "first set");
  check(secret_set(kUser, "second").ok(), "second set");
  auto got = secret_get(kUser);
  check(got.ok() && got->has_value() && **got == "second", "second secret wins");
  check(secret_set(kUser, "").ok(), "empty set");
  got = secret_get(kUser);
  // A blob of zero bytes must count as a stored secret. The three levels are the result, the
  // optional inside it and the string.
  check(got.ok() && got->has_value() && (*got)->empty(), "empty secret is present");
  (void)secret_delete(kUser);
}

void blobs_that_are_not_utf16_are_refused() {
  // These go in through write_raw so that they reach the store without any conversion from text.
  // The second holds D83D followed by a plain letter where a trailing surrogate is needed.
  const std::vector<std::vector<BYTE>> blobs = {
      {'a', 0, 'b'},         // odd length
      {0x3D, 0xD8, 'a', 0},  // lone leading surrogate
      {0x00, 0xDE},          // lone trailing surrogate
  };
  for (const auto& blob : blobs) {
    check(write_raw(kUser, blob), "raw write");
    auto got = secret_get(kUser);
    check(!got.ok(), "a malformed blob fails");
    if (!got.ok()) {
      // The text speaks of UTF-8 although the blob is UTF-16; the Secret Service tests expect the
      // same words for a secret that is not text.
      check_eq(error_text(got.error()), std::string("keyring error: Data is not UTF-8 encoded"),
               "encoding error");
    }
  }
  (void)secret_delete(kUser);
}

void limits_are_checked_before_the_store() {
  const std::string secret_limit =
      "keyring error: Attribute 'password encoded as UTF-16' is longer than platform limit of "
      "2560 chars";
  const std::string astral = "\xf0\x9f\x98\x80";
  struct Case {
    std::string secret;
    bool fits;
  };
  // In UTF-16, 1280 letters and 640 astral characters both take 2560 bytes. One letter more makes
  // 2562, one astral character more 2564.
  const Case cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {repeat(astral, 640), true},
      {repeat(astral, 641), false},
  };
  for (const Case& c : cases) {
    auto set = secret_set(kUser, c.secret);
    if (c.fits) {
      check(set.ok(), "secret at the limit is stored");
      auto got = secret_get(kUser);
      check(got.ok() && got->has_value() && **got == c.secret, "and read back whole");
    } else {
      check(!set.ok() && error_text(set.error()) == secret_limit, "secret over the limit fails");
    }
  }
  (void)secret_delete(kUser);

  const std::string user_limit =
      "keyring error: Attribute 'user' is longer than platform limit of 513 chars";
  const std::string at_limit(513, 'k');
  const std::string over(514, 'k');
  // A 513-byte key passes the limits and reaches the credential manager.
  // Wine keeps credentials under registry keys named after the target, and
  // registry key names stop at 255 characters, so there it fails inside the
  // store; Windows itself takes target names up to 32,767 characters.
  auto set513 = secret_set(at_limit, "s");
  // Passes on success and on any failure but the limit's own text, so the outcome inside the store
  // does not matter.
  check(set513.ok() || error_text(set513.error()) != user_limit,
        "513-byte key passes the limit check");
  auto get513 = secret_get(at_limit);
  check(get513.ok() || error_text(get513.error()) != user_limit, "513-byte key get");
  auto del513 = secret_delete(at_limit);
  check(del513.ok() || error_text(del513.error()) != user_limit, "513-byte key delete");
  auto set = secret_set(over, "s");
  auto get = secret_get(over);
  auto del = secret_delete(over);
  check(!set.ok() && error_text(set.error()) == user_limit, "514-byte key set fails");
  check(!get.ok() && error_text(get.error()) == user_limit, "514-byte key get fails");
  check(!del.ok() && error_text(del.error()) == user_limit, "514-byte key delete fails");

  // "a\0b" must not name the entry of "a".
  check(secret_set(kUser, "mine").ok(), "set before the NUL case");
  // The counted NUL makes the key longer than kUser, though a function that takes a C string would
  // see kUser alone.
  const std::string aliased = kUser + std::string(1, '\0') + "b";
  check(!secret_set(aliased, "other").ok(), "a key with NUL is refused");
  auto mine = secret_get(kUser);
  check(mine.ok() && mine->has_value() && **mine == "mine", "the other entry is untouched");
  (void)secret_delete(kUser);
}

void windows_codes_have_their_texts() {
  // The first five codes have names; code 5 stands for those without one, which are shown by
  // number.
  const std::pair<unsigned long, const char*> cases[] = {
      {87, "Windows ERROR_INVALID_PARAMETER"}, {1004, "Windows ERROR_INVALID_FLAGS"},
      {1168, "Windows ERROR_NOT_FOUND"},       {1312, "Windows ERROR_NO_SUCH_LOGON_SESSION"},
      {2202, "Windows ERROR_BAD_USERNAME"},    {5, "Windows error code 5"},
  };
  for (const auto& [code, text] : cases) {
    check_eq(windows_code_text(code), std::string(text), "code " + std::to_string(code));
  }
}

void config_dir_is_roaming_app_data() {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw);
  check(SUCCEEDED(hr), "known-folder lookup");
  // A failed lookup can leave raw null, and a wstring must not be built from null. CoTaskMemFree
  // accepts null, so it needs no such guard.
  std::wstring roaming = raw != nullptr ? raw : L"";
  CoTaskMemFree(raw);
  auto dir = app_config_dir();
  check(dir.ok(), "app_config_dir succeeds");
  if (!dir.ok()) return;
  // Compared as wide strings, so a profile path outside ASCII is compared exactly; narrow() serves
  // only the message.
  check(dir->wstring() == roaming + L"\\quarnel-shell",
        "folder is roaming app data joined with quarnel-shell: " + narrow(dir->c_str()));
  // A second check that does not rest on the lookup above: if both sides shared a wrong folder,
  // the comparison would still pass.
  check(narrow(dir->c_str()).find("\\AppData\\Roaming\\quarnel-shell") != std::string::npos,
        "under AppData\\Roaming");
}

}  // namespace

int main() {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"stored entry has the fixed form", stored_entry_has_the_fixed_form},
      {"missing entry is none and delete succeeds", missing_entry_is_none_and_delete_succeeds},
      {"set replaces and an empty secret reads as present",
       set_replaces_and_empty_reads_as_present},
      {"blobs that are not UTF-16 are refused", blobs_that_are_not_utf16_are_refused},
      {"limits are checked before the store", limits_are_checked_before_the_store},
      {"Windows codes have their texts", windows_codes_have_their_texts},
      {"config dir is roaming app data", config_dir_is_roaming_app_data},
  };
  int passed = 0;
  int failed = 0;
  for (const auto& [name, run] : cases) {
    // The count is never reset, so a case has passed if it added nothing to it, whatever earlier
    // cases did.
    const int before = g_checks_failed;
    run();
    const bool ok = g_checks_failed == before;
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", name);
    (ok ? passed : failed) += 1;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  // The exit code counts failed cases, not failed checks, and is 1 however many there are.
  return failed == 0 ? 0 : 1;
}
