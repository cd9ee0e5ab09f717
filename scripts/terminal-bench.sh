#!/usr/bin/env bash
# The terminal benchmark: the app's output through a real SSH session beside
# xterm alone in the same web view and renderer; prints rates, their ratio and
# memory figures. Not part of CI. Needs the app built with QUARNEL_WEBDRIVER=ON.
#   scripts/terminal-bench.sh <path-to-quarnel-shell> [artifact-folder]
# QUARNEL_BENCH_LINES (lines of "y" per run) and QUARNEL_BENCH_RUNS tune it;
# QUARNEL_BENCH_MEMORY=0 prints the rates only.
set -euo pipefail
source "$(dirname "$0")/use-app.sh" "$1" "${2:-}" bench-artifacts
# The benchmark saves a password profile: it needs a Secret Service.
exec bash "$here/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1600x1000x24" \
  timeout 3600 npx vitest run -c vitest.bench.config.ts e2e/bench/terminal-flood
