#!/usr/bin/env bash
# Builds the three programs for the browser (WebAssembly, with Debian's
# emscripten) and assembles the static site, then serves it.
#   tools/web.sh                 build, assemble, serve on http://127.0.0.1:8000/
#   tools/web.sh --port N        the same on port N
#   tools/web.sh --build-only    build and assemble only
#   tools/web.sh --screenshots   build, assemble, and save a screenshot of
#                                each page's window (headless Chromium, a
#                                fixed seed: ?time=1700000000) in docs/web/
# The build directory is build-web/ (env WEB_BUILD_DIR overrides it); the
# site is <build dir>/site/. Warnings are errors when CI is set.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

port=8000
serve=1
screenshots=0
while [[ $# -gt 0 ]]; do
    case "$1" in
        --build-only) serve=0 ;;
        --port) shift; port="${1:?--port needs a number}" ;;
        --port=*) port="${1#--port=}" ;;
        --screenshots) screenshots=1; serve=0 ;;
        *) echo "usage: $0 [--build-only] [--port N] [--screenshots]" >&2; exit 2 ;;
    esac
    shift
done

programs=(curvelab cloudsky wavefield)

install_missing_packages
# Debian's emcc runs its JavaScript tools with node, which finds acorn there.
export NODE_PATH=/usr/share/nodejs

build="${WEB_BUILD_DIR:-$ROOT/build-web}"
options=(-DCMAKE_BUILD_TYPE=Release -DNOISE_BUILD_TESTS=OFF -DNOISE_BUILD_BENCH=OFF)
[[ -n "${CI:-}" ]] && options+=(-DNOISE_WERROR=ON)
emcmake cmake -S "$ROOT" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j "$(jobs)" --target "${programs[@]}" cloudsky-bands wavefield-bands

site="$build/site"
rm -rf "$site"
mkdir -p "$site"
# The pages, with the project's version (CMake's PROJECT_VERSION, written
# at configure time) in their footers; the index shows docs/web's pictures.
version="$(cat "$build/site-version.txt")"
for page in index "${programs[@]}"; do
    sed "s/@PROJECT_VERSION@/$version/g" "$ROOT/web/$page.html" >"$site/$page.html"
done
# The page's and the worker's glue: every kit-*.js (the entry scripts
# kit-web.js and kit-worker.js, the parts they wire, kit-kinds.js,
# kit-offline.js, kit-bands.js).
cp "$ROOT"/web/kit-*.js "$ROOT"/web/service-worker.js "$ROOT"/web/kit-web.css "$ROOT"/web/favicon.svg "$site/"
# The index's pictures: docs/web's screenshots, 480 pixels wide, as WebP.
convert=convert
[[ -x /usr/bin/convert ]] && convert=/usr/bin/convert
for program in "${programs[@]}"; do
    cp "$build/$program/$program.js" "$build/$program/$program.wasm" "$site/"
    "$convert" "$ROOT/docs/web/$program.png" -resize 480x -strip -quality 80 "$site/$program-picture.webp"
done
# The band workers of cloudsky and wavefield (cloudsky/skybands.cpp,
# wavefield/fieldbands.cpp, each started by web/band-worker.js and its own
# web/<program>-bands.js); their pool in the program's worker is
# kit-bands.js, above.
for program in cloudsky wavefield; do
    cp "$build/$program/$program-bands.js" "$build/$program/$program-bands.wasm" "$site/"
done
# One release: the icons and the web app manifests, the release's mark on
# every file the pages load, and the service worker's list of them.
/usr/bin/python3 "$ROOT/packaging/web/stamp_release.py" "$site" "$version" "$ROOT/packaging/icons/hicolor"
echo "Site: $site"

if [[ $screenshots -eq 1 ]]; then
    /usr/bin/python3 "$ROOT/tools/web_screenshots.py" --site "$site" --out "$ROOT/docs/web" \
        --query time=1700000000 "${programs[@]}"
fi

if [[ $serve -eq 1 ]]; then
    echo "http://127.0.0.1:$port/"
    exec python3 -m http.server --bind 127.0.0.1 "$port" --directory "$site"
fi
