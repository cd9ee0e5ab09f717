#!/usr/bin/env bash
# Runs the end-to-end tests: the app built with QUARNEL_WEBDRIVER=ON, in its
# real web view under Xvfb, driven by WebKitWebDriver.
#   scripts/e2e.sh <path-to-quarnel-shell> [artifact-folder [test filter...]]
# The update test needs the app built against an update server on loopback:
#   -DQUARNEL_UPDATE_HOST=localhost -DQUARNEL_UPDATE_PORT=<free port>
#   -DQUARNEL_UPDATE_CA_FILE=<absolute path of a .pem in the build folder>
# (as scripts/test.sh configures build-e2e). The test serves that port and
# writes its CA to that file; it reads both from the CMakeCache.txt above the
# app, or from QUARNEL_UPDATE_PORT and QUARNEL_UPDATE_CA_FILE when set.
set -euo pipefail
source "$(dirname "$0")/use-app.sh" "$1" "${2:-}" e2e-artifacts
# Inside the X session: openbox, then the tests (a vitest filter may follow
# the two arguments). The whole run is bounded at 40 min: it took 13.5 on an
# 8-core machine with 4 cores kept busy, the late-answers file holding calls
# for 5 of them, and takes longer on 2 cores.
exec xvfb-run -a -s "-screen 0 1600x1000x24" bash -c "$with_openbox" e2e \
  timeout 2400 npx vitest run -c vitest.e2e.config.ts "${@:3}"
