# Sourced by the scripts that drive the built app in its web view (e2e.sh and
# the benchmarks), with their own arguments and their default artifact folder:
#   source scripts/use-app.sh <path-to-quarnel-shell> <artifact-folder or ""> <default folder in build/>
# Puts the pinned Node.js first on PATH, exports QUARNEL_APP and
# QUARNEL_ARTIFACTS (made if missing) and sets `here` (the repository) and
# web/ as the working folder.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/use-node.sh"
export QUARNEL_APP=$(realpath "$1")
export QUARNEL_ARTIFACTS=$(realpath -m "${2:-$here/build/$3}")
mkdir -p "$QUARNEL_ARTIFACTS"
cd "$here/web"
