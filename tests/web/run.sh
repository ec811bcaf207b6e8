#!/usr/bin/env bash
# Builds the site (tools/web.sh --build-only) and the expectation tool, then
# runs the browser tests in headless Chromium.
#   tests/web/run.sh [-k PATTERN ...]     arguments go to test_pages.py
# Environment:
#   WEB_BUILD_DIR         the site's build directory (tools/web.sh; default build-web)
#   WEB_SITE              an already built site: skips the site build
#   WEB_EXPECT_BUILD      the tool's build directory (default build-webtests-wasm)
#   WEB_TEST_ARTEFACTS    where the tests save pictures (default build-webtests-native/artefacts)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian's python3 carries python3-selenium; another python3 first on PATH
# (a virtualenv, pyenv) may not.
python=""
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c "import selenium" 2>/dev/null; then python="$candidate"; break; fi
done
[[ -n "$python" ]] || { echo "no python3 with selenium (Debian: python3-selenium)" >&2; exit 1; }

echo "== expectation tool"
WEB_EXPECT="$("$root/tests/web/build_expect.sh" "${WEB_EXPECT_BUILD:-$root/build-webtests-wasm}")"
export WEB_EXPECT
if [[ -z "${WEB_SITE:-}" ]]; then
    echo "== site"
    "$root/tools/web.sh" --build-only
    WEB_SITE="${WEB_BUILD_DIR:-$root/build-web}/site"
fi
export WEB_SITE
echo "== browser tests ($WEB_SITE)"
"$python" "$root/tests/web/test_pages.py" "$@"
