#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: formatting checks,
# the front end's unit tests, the C++ tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (with a real Secret Service and the tests' own
# sshd), the Windows credential store under wine, and the end-to-end tests
# of the real app under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== formatting"
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')
(cd web && npx prettier --check . >/dev/null)

echo "== front-end unit tests"
(cd web && node ../scripts/build-tldr-index && npx tsc --noEmit -p . && npx vitest run)

# Runs a command inside its own D-Bus session with a fresh, unlocked keyring
# (its files in a folder of its own, so no earlier keyring of this machine's
# user, locked with another password, gets in the way).
with_keyring() {
  local keyrings
  keyrings=$(mktemp -d)
  dbus-run-session -- bash -c \
    'printf quarnel-test | XDG_DATA_HOME="$0" gnome-keyring-daemon --unlock --components=secrets >/dev/null; "$@"' \
    "$keyrings" "$@"
}

echo "== C++ tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
with_keyring ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

if [ -x tests/files/windows/run.sh ]; then
  echo "== Windows credential store under wine"
  bash tests/files/windows/run.sh
fi

echo "== end-to-end tests"
cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_WEBDRIVER=ON >/dev/null
cmake --build build-e2e -j "$jobs" --target quarnel-shell
with_keyring bash scripts/e2e.sh build-e2e/src/app/quarnel-shell build-e2e/e2e-artifacts
echo "== all tests passed"
