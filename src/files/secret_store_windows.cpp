// The credential store on Windows: generic credentials of the current user
// in the Credential Manager. The form of an entry is fixed, since entries
// written by earlier runs must stay readable: target "<user>.quarnel-shell",
// user name the user key, an empty alias, enterprise persistence, and the
// secret as UTF-16 little-endian code units without a terminating zero.

// windows.h comes first: the other Windows headers need its definitions.
#include <windows.h>

#include <wincred.h>

#include <vector>

#include "files/secret_entry.h"
#include "files/secret_store.h"
#include "files/secret_store_windows.h"
#include "lib/unicode_text.h"
#include "lib/wipe.h"

namespace quarnel {

namespace se = secret_entry;

std::string windows_code_text(unsigned long code) {
  switch (code) {
    case ERROR_INVALID_PARAMETER:
      return "Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS:
      return "Windows ERROR_INVALID_FLAGS";
    case ERROR_NOT_FOUND:
      return "Windows ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION:
      return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME:
      return "Windows ERROR_BAD_USERNAME";
    default:
      return "Windows error code " + std::to_string(code);
  }
}

namespace {

// Texts as the wide strings the credential functions take. Keys have passed
// the limit checks, so they are valid UTF-8.
std::wstring wide(std::string_view utf8) {
  std::u16string units = *utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

AppError from_code(DWORD code) {
  if (code == ERROR_NO_SUCH_LOGON_SESSION) return se::no_access(windows_code_text(code));
  if (code == ERROR_NOT_FOUND) return se::no_entry();
  return se::platform_failure(windows_code_text(code));
}

// The blob of a read entry as text: two bytes per little-endian code unit.
AppResult<std::optional<std::string>> decode_blob(const BYTE* blob, DWORD size) {
  if (size % 2 != 0) return fail(se::bad_encoding());
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(blob[2 * i] | (blob[2 * i + 1] << 8));
  }
  std::optional<std::string> text = utf16_to_utf8(units);
  wipe_text(units);
  if (!text) return fail(se::bad_encoding());
  return text;
}

}  // namespace

AppResult<std::optional<std::string>> secret_get(std::string_view user) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  const std::wstring target = wide(se::target_name(user));
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return fail(from_code(code));
  }
  auto secret = decode_blob(cred->CredentialBlob, cred->CredentialBlobSize);
  if (cred->CredentialBlob != nullptr) wipe_bytes(cred->CredentialBlob, cred->CredentialBlobSize);
  CredFree(cred);
  return secret;
}

AppResult<Unit> secret_set(std::string_view user, std::string_view secret) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  if (auto bad = se::check_secret_limit(secret)) return fail(std::move(*bad));
  std::wstring target = wide(se::target_name(user));
  std::wstring user_name = wide(user);
  std::wstring comment = wide(se::kComment);
  std::wstring alias;
  std::u16string units = *utf8_to_utf16(secret);
  std::vector<BYTE> blob(units.size() * 2);
  for (std::size_t i = 0; i < units.size(); ++i) {
    blob[2 * i] = static_cast<BYTE>(units[i] & 0xFF);
    blob[2 * i + 1] = static_cast<BYTE>(units[i] >> 8);
  }
  wipe_text(units);

  CREDENTIALW cred{};
  cred.Flags = 0;
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target.data();
  cred.Comment = comment.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = blob.empty() ? nullptr : blob.data();
  cred.Persist = CRED_PERSIST_ENTERPRISE;
  cred.AttributeCount = 0;
  cred.Attributes = nullptr;
  cred.TargetAlias = alias.data();
  cred.UserName = user_name.data();
  const BOOL written = CredWriteW(&cred, 0);
  const DWORD code = written ? 0 : GetLastError();
  wipe_bytes(blob.data(), blob.size());
  if (!written) return fail(from_code(code));
  return Unit{};
}

AppResult<Unit> secret_delete(std::string_view user) {
  if (auto bad = se::check_entry_limits(user)) return fail(std::move(*bad));
  const std::wstring target = wide(se::target_name(user));
  if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
    DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return Unit{};
    return fail(from_code(code));
  }
  return Unit{};
}

}  // namespace quarnel
