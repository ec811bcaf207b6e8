#!/usr/bin/env bash
# Scores the site's pages with Lighthouse (performance, accessibility, best
# practices) in Debian's chromium, headless.
#   tools/lighthouse.sh                      build the site (tools/web.sh --build-only), score every page
#   tools/lighthouse.sh --site DIR [PAGE...] score an already built site (pages: index.html curvelab.html ...)
# Lighthouse comes from npm (LIGHTHOUSE_VERSION, pinned below) and is
# installed once into build-lighthouse/ (env LIGHTHOUSE_DIR overrides it);
# it downloads no browser: CHROME_PATH is /usr/bin/chromium. The reports go
# to <that folder>/reports/<page>.json; a table of the scores is printed.
# Exits 1 when a page scores below 90 for performance or 95 for
# accessibility or best practices (LIGHTHOUSE_CHECK=0: print only).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LIGHTHOUSE_VERSION=12.8.2
site=""
pages=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --site) shift; site="${1:?--site needs a folder}" ;;
        --site=*) site="${1#--site=}" ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) pages+=("$1") ;;
    esac
    shift
done
[[ ${#pages[@]} -gt 0 ]] || pages=(index.html curvelab.html cloudsky.html wavefield.html)

if [[ -z "$site" ]]; then
    "$ROOT/tools/web.sh" --build-only
    site="${WEB_BUILD_DIR:-$ROOT/build-web}/site"
fi

dir="${LIGHTHOUSE_DIR:-$ROOT/build-lighthouse}"
bin="$dir/node_modules/.bin/lighthouse"
if [[ ! -x "$bin" ]] || ! grep -q "\"version\": \"$LIGHTHOUSE_VERSION\"" "$dir/node_modules/lighthouse/package.json"; then
    mkdir -p "$dir"
    (cd "$dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --no-save \
        "lighthouse@$LIGHTHOUSE_VERSION" >/dev/null)
fi
mkdir -p "$dir/reports"

# The site on a free local port, for as long as the script runs.
port_file="$(mktemp)"
/usr/bin/python3 - "$site" "$port_file" <<'EOF' &
import functools, http.server, sys
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=sys.argv[1]))
with open(sys.argv[2], "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
EOF
server=$!
trap 'kill $server 2>/dev/null; rm -f "$port_file"' EXIT
for _ in $(seq 100); do [[ -s "$port_file" ]] && break; sleep 0.05; done
port="$(cat "$port_file")"

flags="--headless=new --disable-gpu --no-first-run"
[[ $(id -u) -eq 0 ]] && flags+=" --no-sandbox"  # Chromium refuses to sandbox as root
for page in "${pages[@]}"; do
    CHROME_PATH=/usr/bin/chromium "$bin" "http://127.0.0.1:$port/$page" --quiet \
        --chrome-flags="$flags" --only-categories=performance,accessibility,best-practices \
        --output=json --output-path="$dir/reports/${page%.html}.json" >/dev/null
done

/usr/bin/python3 - "$dir/reports" "${LIGHTHOUSE_CHECK:-1}" "${pages[@]}" <<'EOF'
import json, os, sys
reports, check, pages = sys.argv[1], sys.argv[2] == "1", sys.argv[3:]
floors = {"performance": 90, "accessibility": 95, "best-practices": 95}
low = []
print("| Page | Performance | Accessibility | Best practices |")
print("|---|---|---|---|")
for page in pages:
    with open(os.path.join(reports, page[:-len(".html")] + ".json")) as f:
        categories = json.load(f)["categories"]
    scores = {name: round(categories[name]["score"] * 100) for name in floors}
    print("| %s | %d | %d | %d |" % (page, scores["performance"], scores["accessibility"],
                                     scores["best-practices"]))
    low += ["%s %s %d < %d" % (page, name, scores[name], floor)
            for name, floor in floors.items() if scores[name] < floor]
for line in low:
    print("below the floor: " + line, file=sys.stderr)
sys.exit(1 if low and check else 0)
EOF
