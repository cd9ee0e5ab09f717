#!/usr/bin/env bash
# Runs the end-to-end tests: the app built with QUARNEL_WEBDRIVER=ON, in its
# real web view under Xvfb, driven by WebKitWebDriver.
#   scripts/e2e.sh <path-to-quarnel-shell> [artifact-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QUARNEL_APP=$(realpath "$1")
export QUARNEL_ARTIFACTS=$(realpath -m "${2:-$here/build/e2e-artifacts}")
mkdir -p "$QUARNEL_ARTIFACTS"
cd "$here/web"
exec xvfb-run -a -s "-screen 0 1600x1000x24" \
  timeout 1200 npx vitest run -c vitest.e2e.config.ts
