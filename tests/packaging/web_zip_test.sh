#!/usr/bin/env bash
# Tests the site download of a release as a teacher would use it:
#   tests/packaging/web_zip_test.sh [DIST]     (default: dist/, as tools/release.sh writes it)
# Unzips noise-demos-<version>-web.zip into a temporary folder, checks its
# files, serves the folder with `python3 -m http.server` on a free port,
# checks that every file comes back as it is with a fitting Content-Type,
# then runs the browser tests' smoke cases (every page shows its window and
# draws its program's picture; the close question asks, Cancel lets the
# program run on, OK ends it) in headless Chromium on that site.
# Writes only into the temporary folder (removed at the end), the pictures
# into build-release/web-zip-artefacts (WEB_TEST_ARTEFACTS), and the
# expectation tool's build (WEB_EXPECT_BUILD, default build/web-expect, as
# tools/test.sh builds it). Exits non-zero on a failure.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$ROOT"
DIST="$(realpath -m "${1:-$ROOT/dist}")"
VERSION="$(sed -n 's/^project(noisedemos VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
NAME="noise-demos-$VERSION-web"
# The smoke cases of tests/web/test_pages.py, in Chromium.
SMOKE=(--engine chromium -k PageFrameTest -k CloseQuestionTest -k test_starting_picture)

[[ -f $DIST/$NAME.zip ]] || { echo "no $DIST/$NAME.zip (make it with tools/release.sh)" >&2; exit 1; }
work="$(mktemp -d /tmp/noise-web-zip.XXXXXX)"
server=""
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null || true  # ended by the signal
    fi
    rm -rf "$work"
}
trap cleanup EXIT

unzip -q "$DIST/$NAME.zip" -d "$work"
site="$work/$NAME"
[[ $(ls "$work") == "$NAME" ]] || { echo "the zip holds more than the folder $NAME: $(ls "$work")" >&2; exit 1; }
for file in index.html README.txt LICENSE kit-web.js kit-worker.js kit-web.css kit-kinds.js kit-offline.js \
            kit-fit.js kit-display.js kit-input.js kit-dialog.js kit-save.js kit-fullscreen.js \
            kit-worker-turns.js kit-worker-surface.js kit-worker-text.js kit-worker-pictures.js \
            curvelab.html curvelab.js curvelab.wasm cloudsky.html cloudsky.js cloudsky.wasm \
            wavefield.html wavefield.js wavefield.wasm; do
    [[ -s $site/$file ]] || { echo "the site has no $file" >&2; exit 1; }
done
if grep -qv $'\r$' "$site/README.txt"; then echo "README.txt has lines without Windows line ends" >&2; exit 1; fi
echo "ok    the zip holds $NAME/ with the pages, the programs, README.txt and LICENSE"

# Python's own server, as README.txt tells: port 0 takes a free one, which
# it prints.
/usr/bin/python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/server.log")"
    [[ -n $port ]] && break
    sleep 0.1
done
[[ -n $port ]] || { echo "python3 -m http.server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
url="http://127.0.0.1:$port/"

/usr/bin/python3 - "$url" "$site" <<'EOF'
import os, sys, urllib.request
url, site = sys.argv[1], sys.argv[2]
types = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
         ".png": "image/png", ".webp": "image/webp", ".ico": "image/vnd.microsoft.icon",
         ".svg": "image/svg+xml", ".txt": "text/plain"}
count = 0
for folder, _, files in os.walk(site):
    for name in files:
        path = os.path.join(folder, name)
        relative = os.path.relpath(path, site).replace(os.sep, "/")
        with urllib.request.urlopen(url + relative) as answer:
            body, kind = answer.read(), answer.headers.get_content_type()
        with open(path, "rb") as f:
            if body != f.read():
                sys.exit("%s: the server sent other bytes" % relative)
        expected = types.get(os.path.splitext(name)[1])
        if expected and kind != expected:
            sys.exit("%s: Content-Type %s, not %s" % (relative, kind, expected))
        count += 1
print("ok    python3 -m http.server serves all %d files as they are, with their types" % count)
EOF

requests_before="$(wc -l <"$work/server.log")"
WEB_SITE="$site" WEB_URL="$url" WEB_EXPECT_BUILD="${WEB_EXPECT_BUILD:-$ROOT/build/web-expect}" \
    WEB_TEST_ARTEFACTS="${WEB_TEST_ARTEFACTS:-$ROOT/build-release/web-zip-artefacts}" "$ROOT/tests/web/run.sh" "${SMOKE[@]}"
# The browser took the pages and programs from that server.
for file in curvelab.html curvelab.wasm cloudsky.wasm wavefield.wasm; do
    if ! tail -n +"$((requests_before + 1))" "$work/server.log" | grep -q "\"GET /$file"; then
        echo "the browser did not ask python3 -m http.server for $file" >&2
        exit 1
    fi
done
echo "ok    the browser smoke cases pass on the unzipped site served by python3 -m http.server"
