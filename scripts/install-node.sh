#!/usr/bin/env bash
# Brings the Node.js and npm that run every front-end step: the versions
# pinned in scripts/node's lockfile (Node.js builds are packages on the npm
# registry), installed into scripts/node/node_modules by the machine's npm.
# On Debian 12 that npm is Debian's own (nodejs 18 and the npm package, which
# this installs when there is no npm); Node 18 is too old for the front end's
# tools, so it only fetches the pinned one. scripts/use-node.sh puts the
# pinned Node.js and npm first on PATH. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/node"

# The lockfile of the last install is kept beside it: the same lockfile and
# a Node.js that starts mean there is nothing to do, not even a look for the
# machine's npm.
stamp=node_modules/.installed-lock.json
if cmp -s package-lock.json "$stamp" && node_modules/.bin/node --version >/dev/null 2>&1; then
  exit 0
fi

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm
fi
npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json "$stamp"
