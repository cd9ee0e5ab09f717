# Sourced by the scripts that run front-end steps: puts the Node.js and npm
# that scripts/install-node.sh installs first on PATH (node, npm, npx). That
# npm reads its global settings beside its own Node.js; it is pointed at the
# machine's npm's global settings instead (registry, CA file), as the user's
# own ~/.npmrc applies to both.
if [ -z "${npm_config_globalconfig:-}" ] && command -v npm >/dev/null; then
  npm_config_globalconfig=$(npm config get globalconfig 2>/dev/null) || unset npm_config_globalconfig
  [ -z "${npm_config_globalconfig:-}" ] || export npm_config_globalconfig
fi
PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/node/node_modules/.bin:$PATH"
export PATH
