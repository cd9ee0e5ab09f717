#!/bin/sh
# Cross-compiles the Windows credential store and known-folder lookup with
# mingw-w64 and runs their tests under wine. Exits non-zero on failure.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
out=$(mktemp -d /tmp/quarnel-wintest.XXXXXX)
trap 'rm -rf "$out"' EXIT

# The version header the build generates from VERSION.
mkdir -p "$out/generated/lib"
sed "s/@QUARNEL_VERSION@/$(head -n 1 "$root/VERSION")/" "$root/src/lib/version.h.in" \
  > "$out/generated/lib/version.h"

x86_64-w64-mingw32-g++-posix -static -std=c++20 -O1 -Wall -Wextra -Werror \
  -I"$root/src" -I"$out/generated" \
  "$here/secret_store_windows_test.cpp" \
  "$root/src/files/secret_store_windows.cpp" \
  "$root/src/files/config_dir_windows.cpp" \
  "$root/src/files/secret_entry.cpp" \
  "$root/src/lib/unicode_text.cpp" \
  "$root/src/lib/app_error.cpp" \
  -ladvapi32 -lshell32 -lole32 -luuid \
  -o "$out/secret_store_windows_test.exe"

# A wine prefix of our own, kept between runs unless one is given.
export WINEPREFIX=${QUARNEL_WINEPREFIX:-/tmp/quarnel-profiles-wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY

wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
"$wine" "$out/secret_store_windows_test.exe"
