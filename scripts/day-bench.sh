#!/usr/bin/env bash
# What the program costs through a working day, beside xterm running
# OpenSSH's ssh in the same run: the compressed day (four tabs printing and
# idle, the screensaver coming and going, the window minimised; CPU per row,
# the day's average, the memory slope; web/e2e/bench/working-day.ts), then
# one idle tab at a prompt (focused and not) and the memory after rounds of
# opening and closing tabs (web/e2e/bench/idle-memory.ts). Not part of CI.
# Needs the app built with QUARNEL_WEBDRIVER=ON, and xterm (Debian's xterm;
# not installed by install-deps.sh, since only this benchmark uses it).
#   scripts/day-bench.sh <path-to-quarnel-shell> [artifact-folder]
# QUARNEL_BENCH_PART: "day" runs the day alone; "idle" the idle tab and the
# rounds of tabs alone, "cpu" or "memory" one of those two.
# The day: QUARNEL_BENCH_DAY_MINUTES (35: 30 minutes after the first 5),
# QUARNEL_BENCH_OFF_MINUTES (its last minutes with the screensaver off, 5),
# QUARNEL_BENCH_ROW_SECONDS (each row's reading, 30). The idle tab and the
# rounds: QUARNEL_BENCH_IDLE_SECONDS, QUARNEL_BENCH_ROUNDS, QUARNEL_BENCH_TABS.
set -euo pipefail
source "$(dirname "$0")/use-app.sh" "$1" "${2:-}" bench-artifacts
command -v xterm >/dev/null || {
  echo "day-bench: xterm is missing (apt-get install xterm)" >&2
  exit 1
}
case "${QUARNEL_BENCH_PART:-}" in
  day) files=(e2e/bench/working-day) ;;
  idle | cpu | memory) files=(e2e/bench/idle-memory) ;;
  *) files=(e2e/bench/working-day e2e/bench/idle-memory) ;;
esac
# openbox hands the X focus between the app's window and xterm's, as a
# desktop would, and minimises the window; the benchmark saves a password
# profile (a Secret Service).
exec bash "$here/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1600x1000x24" \
  bash -c "$with_openbox" day-bench \
  timeout 7200 npx vitest run -c vitest.bench.config.ts "${files[@]}"
