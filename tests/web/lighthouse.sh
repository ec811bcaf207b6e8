#!/usr/bin/env bash
# Scores the site's pages with Lighthouse (performance, accessibility, best
# practices, SEO) in Debian's chromium, headless. A benchmark, not a test:
# it is not part of tools/test.sh or CI.
#   tests/web/lighthouse.sh                      build the site (tools/web.sh --build-only), score every page
#   tests/web/lighthouse.sh --site DIR [PAGE...] score an already built site (pages: index.html curvelab.html ...)
#   --repeat N                                   score each page N times (default 3) and print the medians
# Lighthouse comes from npm (LIGHTHOUSE_VERSION, pinned below) and is
# installed once into build-lighthouse/ (env LIGHTHOUSE_DIR overrides it);
# it downloads no browser: CHROME_PATH is /usr/bin/chromium. The reports go
# to <that folder>/reports/<page>-<run>.json. It prints the versions, the
# load average before and after, a table of the median scores (with the
# range where the runs differ) and every audit that fell short in any run.
# Exits 1 when a page's median is below 90 for performance or 95 for
# accessibility, best practices or SEO (LIGHTHOUSE_CHECK=0: print only).
# This Lighthouse has no PWA category (Lighthouse 12 removed it); the
# browser tests check installability through the DevTools protocol.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/common.sh"

LIGHTHOUSE_VERSION=12.8.2
site=""
repeat=3
pages=()
while [[ $# -gt 0 ]]; do
    case "$1" in
        --site) shift; site="${1:?--site needs a folder}" ;;
        --site=*) site="${1#--site=}" ;;
        --repeat) shift; repeat="${1:?--repeat needs a number}" ;;
        --repeat=*) repeat="${1#--repeat=}" ;;
        -h|--help) sed -n '2,18p' "$0"; exit 0 ;;
        *) pages+=("$1") ;;
    esac
    shift
done
[[ "$repeat" =~ ^[1-9][0-9]*$ ]] || { echo "--repeat needs a whole number of 1 or more" >&2; exit 2; }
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
rm -rf "$dir/reports"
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

echo "Lighthouse $LIGHTHOUSE_VERSION, $(/usr/bin/chromium --version 2>/dev/null), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
flags="--headless=new --disable-gpu --no-first-run"
[[ $(id -u) -eq 0 ]] && flags+=" --no-sandbox"  # Chromium refuses to sandbox as root
for run in $(seq "$repeat"); do
    for page in "${pages[@]}"; do
        CHROME_PATH=/usr/bin/chromium "$bin" "http://127.0.0.1:$port/$page" --quiet \
            --chrome-flags="$flags" --only-categories=performance,accessibility,best-practices,seo \
            --output=json --output-path="$dir/reports/${page%.html}-$run.json" >/dev/null
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$dir/reports" "${LIGHTHOUSE_CHECK:-1}" "$repeat" "${pages[@]}" <<'EOF'
import json, os, statistics, sys
reports, check, repeat, pages = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3]), sys.argv[4:]
floors = {"performance": 90, "accessibility": 95, "best-practices": 95, "seo": 95}
low, short = [], []
print()
print("| Page | Performance | Accessibility | Best practices | SEO |")
print("|---|---|---|---|---|")
for page in pages:
    name = page[:-len(".html")]
    runs = []
    for run in range(1, repeat + 1):
        with open(os.path.join(reports, "%s-%d.json" % (name, run))) as f:
            runs.append(json.load(f))
    cells = []
    for category, floor in floors.items():
        scores = [round(r["categories"][category]["score"] * 100) for r in runs]
        median = statistics.median_low(scores)
        cell = str(median)
        if min(scores) != max(scores):
            cell += " (%d–%d)" % (min(scores), max(scores))
        cells.append(cell)
        if median < floor:
            low.append("%s %s %d < %d" % (name, category, median, floor))
        for audit_ref in runs[0]["categories"][category]["auditRefs"]:
            if audit_ref["weight"] == 0:
                continue
            audit_id = audit_ref["id"]
            values = [r["audits"][audit_id]["score"] for r in runs]
            if any(v is not None and v < 1 for v in values):
                short.append("%s: %s (%s) scored %s" % (
                    name, audit_id, category,
                    ", ".join("-" if v is None else "%.3f" % v for v in values)))
    print("| %s | %s |" % (name, " | ".join(cells)))
print()
for page in pages:
    name = page[:-len(".html")]
    metrics = {}
    for run in range(1, repeat + 1):
        with open(os.path.join(reports, "%s-%d.json" % (name, run))) as f:
            audits = json.load(f)["audits"]
        for metric in ("first-contentful-paint", "largest-contentful-paint", "total-blocking-time",
                       "cumulative-layout-shift", "speed-index"):
            metrics.setdefault(metric, []).append(audits[metric]["numericValue"])
    print("%s medians: FCP %.0f ms, LCP %.0f ms, TBT %.0f ms, CLS %.3f, speed index %.0f ms" % (
        name, statistics.median(metrics["first-contentful-paint"]),
        statistics.median(metrics["largest-contentful-paint"]),
        statistics.median(metrics["total-blocking-time"]),
        statistics.median(metrics["cumulative-layout-shift"]),
        statistics.median(metrics["speed-index"])))
for line in short:
    print("short of full marks: " + line)
for line in low:
    print("below the floor: " + line, file=sys.stderr)
sys.exit(1 if low and check else 0)
EOF
