#!/usr/bin/env bash
# Builds the front end and runs its unit tests on a stock Debian 12: a root
# made with debootstrap that holds only Debian's packages (nodejs, npm with
# their node-* companions, ca-certificates), in which scripts/install-node.sh
# brings the pinned Node.js as install-deps.sh does on such a machine, and
# that Node.js and its npm install, build and test the front end.
#   scripts/stock-debian.sh [build folder]      (as root: debootstrap, chroot)
# The root is kept in <build folder>/root (and npm's cache in it), so a rerun
# only copies the sources in again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
source scripts/use-node.sh
build=$(realpath -m "${1:-build-debian}")
debian=$build/root
[ "$(id -u)" -eq 0 ] || { echo "scripts/stock-debian.sh needs root (debootstrap, chroot)" >&2; exit 1; }

# A command in the root, with /proc and /dev, in a mount namespace of its own
# (the mounts end with it) and a clean environment.
in_root() {
  unshare --mount --fork bash -c '
    set -e
    root=$1
    shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    exec chroot "$root" "$@"' _ "$debian" \
    /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"
}

# The root: a minimal Debian 12 from the machine's own Debian mirror (from its
# apt configuration; else debootstrap's default), then Debian's nodejs and npm
# with the node-* packages they depend on, installed by apt inside.
if [ ! -e "$debian/.complete" ]; then
  rm -rf "$debian"
  mkdir -p "$build"
  mirror=$(apt-cache policy | awk '$3 == "bookworm/main" && $2 ~ /^https?:/ { print $2; exit }')
  log=$build/debian-root.log
  {
    debootstrap --variant=minbase --include=ca-certificates bookworm "$debian" ${mirror:+"$mirror"} &&
      cp -L /etc/resolv.conf "$debian/etc/resolv.conf" &&
      in_root DEBIAN_FRONTEND=noninteractive bash -c \
        'apt-get update -qq && apt-get install -y -qq --no-install-recommends nodejs npm && apt-get clean'
  } >"$log" 2>&1 || { tail -n 30 "$log"; exit 1; }
  touch "$debian/.complete"
fi

# A fresh copy of what the front end's build reads, without installed modules.
work=$debian/quarnel
rm -rf "$work"
mkdir -p "$work"
git ls-files -z --cached --others --exclude-standard -- web scripts VERSION src/ssh/output_flow.json third_party/tldr-pages |
  tar --null -T - -cf - | tar -C "$work" -xf -
cp -L /etc/resolv.conf "$debian/etc/resolv.conf"

# npm inside uses the registry (and its CA file) this machine's npm uses.
npm_env=("npm_config_registry=$(npm config get registry)")
cafile=$(npm config get cafile)
if [ -f "$cafile" ]; then
  cp "$cafile" "$work/.npm-ca.pem"
  npm_env+=("npm_config_cafile=/quarnel/.npm-ca.pem")
fi

# The steps inside the root: Debian's Node.js and npm bring the pinned ones,
# which install, build and test the front end.
inside='set -euo pipefail
cd /quarnel
echo "Debian $(cat /etc/debian_version): node $(node --version), npm $(npm --version)"
bash scripts/install-node.sh
source scripts/use-node.sh
echo "front end: node $(node --version), npm $(npm --version)"
cd web
npm ci --no-audit --no-fund --loglevel=error
npm run --silent build -- --outDir /tmp/dist --emptyOutDir >/dev/null
npx vitest run --reporter=dot'

in_root "${npm_env[@]}" bash -c "$inside"
