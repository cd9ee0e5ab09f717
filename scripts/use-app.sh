# Sourced by the scripts that drive the built app in its web view (e2e.sh and
# the benchmarks), with their own arguments and their default artifact folder:
#   source scripts/use-app.sh <path-to-quarnel-shell> <artifact-folder or ""> <default folder in build/>
# Puts the pinned Node.js first on PATH, exports QUARNEL_APP and
# QUARNEL_ARTIFACTS (made if missing) and sets `here` (the repository),
# `with_openbox` and web/ as the working folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/use-node.sh"
export QUARNEL_APP=$(realpath "$1")
export QUARNEL_ARTIFACTS=$(realpath -m "${2:-$here/build/$3}")
mkdir -p "$QUARNEL_ARTIFACTS"
cd "$here/web"
# Inside an X session, `bash -c "$with_openbox" <name> <command...>` starts
# openbox as the window manager (maximising, restoring and moving the
# frameless window need one, and it hands the X focus between windows as a
# desktop would), waits until it is up, runs the command, then ends openbox
# and exits with the command's status.
with_openbox='
  openbox >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  "$@"
  status=$?
  kill $wm 2>/dev/null
  exit $status'
