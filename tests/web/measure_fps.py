"""The presentation benchmark: for each engine and each program page, the
page's display frames (requestAnimationFrame callbacks) per second, the
distinct pictures shown per second, and the frames the program computed per
second, measured in the page with performance.now() and printed as a
Markdown table.

    /usr/bin/python3 tests/web/measure_fps.py [--engine ENGINE]... [--page PAGE]... [--seconds N]
                                              [--repeat N] [--native NOISE_BENCH]
                                              [--limit PERIOD_US:QUOTA_US] [--also DIR]...

Engines: chromium, firefox, webkit (default all three), driven as the
browser tests drive them (tests/web/webharness.py; Firefox needs
$WEB_BIDI_MODULES or tests/web/bidi/install.sh's default build directory).
The site comes from $WEB_SITE (default build-web/site). With --also DIR
(repeatable: another build of the site, a site before a change, say), each
further site is measured back to back with it, one run of each in turn,
and each row names its site. With --native,
the same machine's native frame times from the Google Benchmark binary
bench/noise_bench are printed beside them. With --limit, each of the page's
threads (the renderer's main thread and every worker thread) runs in a cpu
cgroup of its own with that period and quota (tests/web/cpulimit.py; needs
root): 4000:1000 is a quarter of a core each, a stand-in for a slow device.

- rAF/s: callbacks of a requestAnimationFrame loop of the measurement's own.
- pictures/s: display frames at which the display canvas had been filled
  anew since the frame before (kitPage.refreshes moved): what a viewer sees
  change, at most one per display frame.
- computed/s: cloudsky's and wavefield's frames (kitPage.bitmapCopies, one
  per frame); for curvelab, its display fills (kitPage.refreshes).
Only prints; nothing here passes or fails on speed. Writes nothing.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402
from bench_browsers import BrowserRuns, parse_limit  # noqa: E402

# Runs a requestAnimationFrame loop for the given seconds after a settling
# second and counts: callbacks, callbacks that saw a new display fill, and
# the program's frame counter.
MEASURE = """
const seconds = arguments[0], counter = arguments[1];
const page = window.kitPage;
return new Promise(function (done) {
    setTimeout(function () {
        let callbacks = 0, pictures = 0, lastFill = page.refreshes;
        const t0 = performance.now(), f0 = page[counter];
        function frame(now) {
            callbacks++;
            if (page.refreshes !== lastFill) { pictures++; lastFill = page.refreshes; }
            if (performance.now() - t0 < seconds * 1000) { requestAnimationFrame(frame); return; }
            const ms = performance.now() - t0;
            done({ms: ms, callbacks: callbacks, pictures: pictures, computed: page[counter] - f0});
        }
        requestAnimationFrame(frame);
    }, 1000);
});
"""

PAGES = [  # program, query, counter that counts its frames
    ("curvelab", "", "refreshes"),
    ("cloudsky", "?time=1234567890", "bitmapCopies"),
    ("wavefield", "?time=1600000000", "bitmapCopies"),
]


def measure(browser, url, counter, seconds):
    """One measurement: rates per second of callbacks, pictures, computed."""
    browser.open(url)
    m = browser.script(MEASURE, seconds, counter)
    scale = 1000.0 / m["ms"]
    return m["callbacks"] * scale, m["pictures"] * scale, m["computed"] * scale


# The native benchmarks of each program's frame: name, what it covers.
NATIVE = {
    "curvelab": ("CurvelabFrame", "one frame of kit drawing (800 segments, 20 discs, caption)"),
    "cloudsky": ("CloudskyFrameShipped", "the program's frame loop, copy onto the canvas included"),
    "wavefield": ("WavefieldFrameShipped", "updateField + upscaleField (no copy, no text)"),
}


def native_frame_ms(bench):
    """Median real time per frame in ms of each program's native benchmark."""
    names = "|".join(name for name, _ in NATIVE.values())
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "bench.json")
        command = [bench, "--benchmark_filter=^(%s)" % names, "--benchmark_repetitions=5",
                   "--benchmark_out=" + out, "--benchmark_out_format=json"]
        if not os.environ.get("DISPLAY"):
            command = ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24"] + command
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
        with open(out) as f:
            results = json.load(f)["benchmarks"]
    medians = {}
    for b in results:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        medians[b["run_name"].split("/")[0]] = b["real_time"] * scale
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", action="append", choices=wh.ENGINES,
                        help="an engine to measure (repeatable; default all)")
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--native", metavar="NOISE_BENCH",
                        help="the native benchmark binary (build-*/bench/noise_bench)")
    parser.add_argument("--page", action="append", choices=[p[0] for p in PAGES],
                        help="a page to measure (repeatable; default all)")
    parser.add_argument("--limit", metavar="PERIOD_US:QUOTA_US",
                        type=parse_limit,
                        help="each page thread in a cpu cgroup of its own (e.g. 4000:1000)")
    parser.add_argument("--also", action="append", metavar="DIR", default=[],
                        help="another site, measured back to back with $WEB_SITE (repeatable)")
    args = parser.parse_args()
    native = native_frame_ms(args.native) if args.native else {}

    browsers = BrowserRuns(args.limit)
    others = [wh.SiteServer(folder) for folder in args.also]
    names = [os.environ.get("WEB_SITE") or "build-web/site"] + args.also
    rows = []
    try:
        for engine, browser, site in browsers.each(args.engine):
            urls = [site] + [server.url for server in others]
            for program, query, counter in PAGES:
                if args.page and program not in args.page:
                    continue
                runs = [[] for _ in urls]
                for _ in range(args.repeat):
                    for url, site_runs in zip(urls, runs):
                        site_runs.append(measure(browser, url + program + ".html" + query, counter, args.seconds))
                for name, site_runs in zip(names, runs):
                    medians = [statistics.median(r[i] for r in site_runs) for i in range(3)]
                    low = min(r[2] for r in site_runs)
                    high = max(r[2] for r in site_runs)
                    rows.append((engine, program, name, medians, low, high))
    finally:
        for server in others:
            server.close()

    print("Median of %d x %.0f s per page (after 1 s), %s, %d cores, load average %.1f at the end" % (
        args.repeat, args.seconds, browsers.described, os.cpu_count() or 0, os.getloadavg()[0]))
    named = bool(others)
    print("| Engine | Page |%s rAF callbacks/s | Pictures shown/s | Frames computed/s (range) |"
          % (" Site |" if named else ""))
    print("|---|---|%s---|---|---|" % ("---|" if named else ""))
    for engine, program, name, (callbacks, pictures, computed), low, high in rows:
        print("| %s | %s |%s %.1f | %.1f | %.0f (%.0f–%.0f) |"
              % (engine, program, " %s |" % name if named else "", callbacks, pictures, computed, low, high))
    if native:
        print()
        print("Native, same machine (Google Benchmark, median of 5, real time):")
        print("| Program | Benchmark | Frame | Frames per second |")
        print("|---|---|---|---|")
        for program, (name, covers) in NATIVE.items():
            if name in native:
                ms = native[name]
                print("| %s | %s: %s | %.2f ms | %.0f |" % (program, name, covers, ms, 1000.0 / ms))


if __name__ == "__main__":
    main()
