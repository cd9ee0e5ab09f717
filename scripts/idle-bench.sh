#!/usr/bin/env bash
# The idle benchmark: the CPU of the app's processes with one connected tab
# left alone (terminal focused, window not focused) beside xterm running
# OpenSSH's ssh to the same server, and the memory after rounds of opening
# and closing tabs. Not part of CI. Needs the app built with
# QUARNEL_WEBDRIVER=ON, and xterm (Debian's xterm; not installed by
# install-deps.sh, since only this benchmark uses it).
#   scripts/idle-bench.sh <path-to-quarnel-shell> [artifact-folder]
# QUARNEL_BENCH_IDLE_SECONDS (each CPU window), QUARNEL_BENCH_ROUNDS,
# QUARNEL_BENCH_TABS and QUARNEL_BENCH_PART (cpu or memory alone) tune it.
set -euo pipefail
source "$(dirname "$0")/use-app.sh" "$1" "${2:-}" bench-artifacts
command -v xterm >/dev/null || {
  echo "idle-bench: xterm is missing (apt-get install xterm)" >&2
  exit 1
}
# openbox hands the X focus between the app's window and xterm's, as a
# desktop would; the benchmark saves a password profile (a Secret Service).
exec bash "$here/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash -c "$with_openbox" idle-bench \
  timeout 3600 npx vitest run -c vitest.bench.config.ts e2e/bench/idle-memory
