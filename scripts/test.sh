#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: formatting checks,
# the front end's lint and unit tests (also on a stock Debian 12 root), the
# C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer (with a real Secret Service and the tests' own sshd), the
# fuzz targets for a short fixed time each, the Windows
# credential store under wine, and the end-to-end tests of the real app
# under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh
source scripts/use-node.sh

echo "== formatting"
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h')
(cd web && npx prettier --check . >/dev/null)

echo "== front-end lint (ESLint, no warnings)"
(cd web && npx eslint . --max-warnings 0)

echo "== front-end unit tests"
(cd web && node ../scripts/build-tldr-index && npx tsc --noEmit -p . && npx vitest run)

echo "== front end on a stock Debian 12 (Debian's packages, the Node.js install-deps.sh brings)"
bash scripts/stock-debian.sh build-debian

# A command inside its own D-Bus session with a fresh, unlocked keyring.
with_keyring() { bash scripts/with-keyring.sh "$@"; }

echo "== C++ tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
with_keyring ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900

# ThreadSanitizer needs clang and a tree of its own; it embeds the front end
# build-asan built. The slow-labelled tests (long timeouts, slow links,
# floods) are left out: under it they take minutes each, the flood over four.
echo "== C++ tests (ThreadSanitizer)"
CC=clang-16 CXX=clang++-16 cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARNEL_TSAN=ON \
  -DQUARNEL_BUILD_WEB=OFF -DQUARNEL_WEB_DIST="$root/build-asan/dist" >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="suppressions=$root/tests/tsan.supp" \
  with_keyring ctest --test-dir build-tsan --output-on-failure -j "$jobs" --timeout 900 -LE slow

echo "== fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer), 30 s each"
bash scripts/fuzz.sh 30 build-fuzz

if [ -x tests/files/windows/run.sh ]; then
  echo "== Windows credential store under wine"
  bash tests/files/windows/run.sh
fi

# A TCP port on 127.0.0.1 that nothing listens on now: the one given when it
# is free and unprivileged, else one the kernel picks.
free_port() {
  node -e '
    const net = require("net");
    const listen = (port, fallback) => {
      const s = net.createServer();
      s.once("error", fallback);
      s.listen(port, "127.0.0.1", () => { console.log(s.address().port); s.close(); });
    };
    const wanted = Number(process.argv[1]);
    listen(wanted > 1023 ? wanted : 0, () => listen(0, () => process.exit(1)));' "$1"
}

echo "== end-to-end tests"
# The end-to-end build asks its update server on localhost, on a port free
# now (kept from the last configure while it stays free, so a rerun does not
# relink), and trusts the CA that the update test writes into the build
# folder; the other tests find nothing listening there.
update_port=$(free_port "$(sed -n 's/^QUARNEL_UPDATE_PORT:STRING=//p' build-e2e/CMakeCache.txt 2>/dev/null)")
cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNEL_WEBDRIVER=ON \
  -DQUARNEL_UPDATE_HOST=localhost -DQUARNEL_UPDATE_PORT="$update_port" \
  -DQUARNEL_UPDATE_CA_FILE="$root/build-e2e/update-test-ca.pem" >/dev/null
cmake --build build-e2e -j "$jobs" --target quarnel-shell
with_keyring bash scripts/e2e.sh build-e2e/src/app/quarnel-shell build-e2e/e2e-artifacts
echo "== all tests passed"
