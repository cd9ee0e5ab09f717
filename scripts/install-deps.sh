#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine:
# the Debian packages below, the pinned Node.js (scripts/install-node.sh) and
# the front end's npm packages (from the lockfile). Safe to run again. The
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
  xvfb xauth imagemagick webkit2gtk-driver openbox xdotool x11-utils
  openssh-server openssh-client openssh-sftp-server python3-paramiko
  dbus dbus-x11 gnome-keyring libsecret-tools
  g++-mingw-w64-x86-64 wine wine64
  iproute2 procps psmisc curl openssl debootstrap
  fonts-noto-cjk fonts-noto-color-emoji fonts-symbola
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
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
(cd web && npm ci --no-audit --no-fund --loglevel=error)
