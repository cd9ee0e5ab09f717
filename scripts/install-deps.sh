#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine:
# the Debian packages below, the pinned Node.js (scripts/install-node.sh) and
# the front end's npm packages (from the lockfile). Safe to run again: what is
# already in place is skipped. The
# fonts draw what DejaVu lacks: the Chinese interface (Noto CJK), the emoji
# (Noto Color Emoji) and symbols such as the prompt editor's maximise button
# (Symbola).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  clang-16 libclang-rt-16-dev llvm-16
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libssh-dev libsecret-1-dev libcurl4-openssl-dev libicu-dev uuid-dev
  nlohmann-json3-dev libasio-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  xvfb xauth imagemagick webkit2gtk-driver openbox xdotool x11-utils xclip python3-xlib htop
  openssh-server openssh-client openssh-sftp-server python3-paramiko
  dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 wine wine64
  iproute2 procps psmisc curl openssl debootstrap
  fonts-noto-cjk fonts-noto-color-emoji fonts-symbola
)

# One query for all of them: a query per package costs seconds on a busy machine.
declare -A installed=()
while read -r name status; do
  [ "$status" != installed ] || installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The pinned Node.js and npm (brought by the machine's or Debian's npm) run
# the front end's pinned tools; web/.npmrc makes npm ci check their engines.
bash scripts/install-node.sh
source scripts/use-node.sh

# The front end's packages are installed again only when its lockfile or the
# pinned Node.js and npm changed since the last install. The stamp naming
# both lives inside web/node_modules, so a clean clone (or a removed
# node_modules) installs from nothing, and it is written only once npm ci
# has succeeded.
stamp=web/node_modules/.installed-stamp
wanted="node $(node --version) $(cat web/package-lock.json scripts/node/package-lock.json | sha256sum | cut -d" " -f1)"
if [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
  printf '%s\n' "$wanted" >"$stamp"
fi
