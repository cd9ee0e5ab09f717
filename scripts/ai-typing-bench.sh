#!/usr/bin/env bash
# The AI sidebar's typing benchmark: the page's time per keystroke in the
# question box with a full conversation. Not part of CI. Needs the app built
# with QUARNEL_WEBDRIVER=ON.
#   scripts/ai-typing-bench.sh <path-to-quarnel-shell> [artifact-folder]
# QUARNEL_BENCH_KEYS sets the number of timed input events.
set -euo pipefail
source "$(dirname "$0")/use-app.sh" "$1" "${2:-}" bench-artifacts
exec xvfb-run -a -s "-screen 0 1600x1000x24" \
  timeout 600 npx vitest run -c vitest.bench.config.ts e2e/bench/ai-typing
