#!/usr/bin/env bash
# Builds the site (tools/web.sh --build-only) and the expectation tool,
# installs the BiDi bridge's puppeteer-core (npm ci from
# tests/web/bidi/package-lock.json, into a build directory; no browser is
# downloaded), then runs the browser tests once per engine: headless
# Chromium (chromedriver), Firefox ESR (WebDriver BiDi) and WebKitGTK
# (WebKitWebDriver on its own Xvfb), one after another.
#   tests/web/run.sh [--engine ENGINE]... [-k PATTERN ...]
#       --engine chromium|firefox|webkit   only this engine (repeatable; default all three)
#       the other arguments go to test_pages.py (unittest's -k, test names)
# Environment:
#   WEB_BUILD_DIR         the site's build directory (tools/web.sh; default build-web)
#   WEB_SITE              an already built site: skips the site build
#   WEB_EXPECT_BUILD      the tool's build directory (default build-webtests-wasm)
#   WEB_BIDI_BUILD        where npm ci puts node_modules (default build-webtests-bidi)
#   WEB_TEST_ARTEFACTS    where the tests save pictures (default build-webtests-native/artefacts);
#                         each engine's go into a subfolder named after it
#   WEB_WEBKIT_LOG        a file for the output of WebKitWebDriver, MiniBrowser and
#                         its page process (default: this script's output)
# Exits non-zero when any engine's tests fail; the last line sums them up.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

engines=()
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --engine) engines+=("$2"); shift 2 ;;
        --engine=*) engines+=("${1#--engine=}"); shift ;;
        *) args+=("$1"); shift ;;
    esac
done
[[ ${#engines[@]} -gt 0 ]] || engines=(chromium firefox webkit)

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
if [[ " ${engines[*]} " == *" firefox "* ]]; then
    echo "== puppeteer-core for Firefox"
    WEB_BIDI_MODULES="$("$root/tests/web/bidi/install.sh" "${WEB_BIDI_BUILD:-$root/build-webtests-bidi}")"
    export WEB_BIDI_MODULES
fi

artefacts="${WEB_TEST_ARTEFACTS:-$root/build-webtests-native/artefacts}"
failed=()
for engine in "${engines[@]}"; do
    echo "== browser tests in $engine ($WEB_SITE)"
    WEB_ENGINE="$engine" WEB_TEST_ARTEFACTS="$artefacts/$engine" \
        "$python" "$root/tests/web/test_pages.py" "${args[@]}" || failed+=("$engine")
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "browser tests failed in: ${failed[*]}"
    exit 1
fi
echo "browser tests passed in: ${engines[*]}"
