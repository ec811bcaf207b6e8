#!/usr/bin/env bash
# Installs the BiDi bridge's packages (puppeteer-core, pinned in this
# folder's package-lock.json) with `npm ci` into a build directory, and
# prints the node_modules path. Skips the install when that directory
# already holds this very lock file. Never downloads a browser.
#   tests/web/bidi/install.sh BUILD_DIR      writes BUILD_DIR/{package.json,package-lock.json,node_modules}
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:?usage: install.sh BUILD_DIR}"
mkdir -p "$build"
if ! cmp -s "$here/package-lock.json" "$build/package-lock.json" || [[ ! -d "$build/node_modules/puppeteer-core" ]]; then
    cp "$here/package.json" "$here/package-lock.json" "$build/"
    (cd "$build" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >&2)
fi
echo "$build/node_modules"
