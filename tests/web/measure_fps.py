"""Frames per second of each program page in headless Chromium, measured in
the page with performance.now() over several seconds, printed as a table.

    /usr/bin/python3 tests/web/measure_fps.py [--seconds N] [--repeat N] [--native NOISE_BENCH]

cloudsky and wavefield count their bitmap copies (one per frame),
curvelab the fillings of its display canvas (kitPage.refreshes). With
--native, the same machine's native frame times from the Google Benchmark
binary bench/noise_bench (the programs' own frame loops, as tools/bench.sh
runs them; on a private Xvfb when there is no display) are put beside them.
Only prints; nothing here passes or fails on speed.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402

SITE = os.environ.get("WEB_SITE") or os.path.join(
    os.environ.get("WEB_BUILD_DIR") or os.path.join(wh.ROOT, "build-web"), "site")

# Counts both counters over the given time from the page's own clock.
_MEASURE = """
const seconds = arguments[0];
const done = arguments[arguments.length - 1];
const page = window.kitPage;
const t0 = performance.now();
const r0 = page.refreshes, c0 = page.bitmapCopies;
setTimeout(function () {
    const t1 = performance.now();
    done({ms: t1 - t0, refreshes: page.refreshes - r0, bitmapCopies: page.bitmapCopies - c0});
}, seconds * 1000);
"""

PAGES = [  # program, query, counter that counts its frames
    ("curvelab", "", "refreshes"),
    ("cloudsky", "?time=1234567890", "bitmapCopies"),
    ("wavefield", "?time=1600000000", "bitmapCopies"),
]


def measure(browser, url, seconds):
    browser.open(url)
    browser.script("return new Promise(r => setTimeout(r, 1000));")  # settle
    browser.driver.set_script_timeout(seconds + 30)
    return browser.driver.execute_async_script(_MEASURE, seconds)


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
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--native", metavar="NOISE_BENCH",
                        help="the native benchmark binary (build-*/bench/noise_bench)")
    args = parser.parse_args()
    native = native_frame_ms(args.native) if args.native else {}

    server = wh.SiteServer(SITE)
    browser = wh.Browser()
    rows = []
    try:
        version = browser.driver.capabilities.get("browserVersion", "?")
        for program, query, counter in PAGES:
            rates = []
            refresh_rates = []
            for _ in range(args.repeat):
                m = measure(browser, server.url + program + ".html" + query, args.seconds)
                rates.append(m[counter] * 1000.0 / m["ms"])
                refresh_rates.append(m["refreshes"] * 1000.0 / m["ms"])
            rows.append((program, counter, statistics.median(rates), min(rates), max(rates),
                         statistics.median(refresh_rates)))
    finally:
        browser.close()
        server.close()

    print("Headless Chromium %s, %d x %.0f s per page, %d cores" % (
        version, args.repeat, args.seconds, os.cpu_count() or 0))
    print("| Page | Counted | Frames per second (median) | Range | Display fills per second |")
    print("|---|---|---|---|---|")
    for program, counter, median, low, high, fills in rows:
        print("| %s | kitPage.%s | %.1f | %.1f–%.1f | %.1f |" % (program, counter, median, low, high, fills))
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
