"""The start benchmark: from navigation to the first picture on the display
canvas (kitPage.readyAt, performance.now() at the moment the page first
presented a picture, counted from the navigation's start), for each engine
and each program page, printed as a Markdown table.

    /usr/bin/python3 tests/web/measure_start.py [--engine ENGINE]... [--page PAGE]...
                                                [--repeat N] [--limit PERIOD_US:QUOTA_US]

Engines: chromium, firefox, webkit (default all three), driven as the
browser tests drive them (tests/web/webharness.py). The site comes from
$WEB_SITE (default build-web/site). Every run is a fresh navigation in the
same browser (its HTTP cache warm after the first). --limit puts each of the
page's threads into a cpu cgroup of its own with that period and quota
(tests/web/cpulimit.py; 6000:1000 is a sixth of a core each; needs root).
Only prints; nothing here passes or fails on speed. Writes nothing.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402
from bench_browsers import BrowserRuns, parse_limit  # noqa: E402

PAGES = {"curvelab": "", "cloudsky": "?time=1234567890", "wavefield": "?time=1600000000"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", action="append", choices=wh.ENGINES)
    parser.add_argument("--page", action="append", choices=sorted(PAGES))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--limit", type=parse_limit, metavar="PERIOD_US:QUOTA_US")
    args = parser.parse_args()

    runs = BrowserRuns(args.limit)
    rows = []
    for engine, browser, site in runs.each(args.engine):
        for program in args.page or list(PAGES):
            url = site + program + ".html" + PAGES[program]
            times = []
            for _ in range(args.repeat):
                browser.open(url, timeout=60)
                times.append(browser.script("return window.kitPage.readyAt;"))
            rows.append((engine, program, times))

    print("Navigation to first picture, %d runs per page, %s, %d cores" % (
        args.repeat, runs.described, os.cpu_count() or 0))
    print("| Engine | Page | Median ms | Runs (ms) |")
    print("|---|---|---|---|")
    for engine, program, times in rows:
        print("| %s | %s | %.0f | %s |" % (engine, program, statistics.median(times),
                                           ", ".join("%.0f" % t for t in times)))


if __name__ == "__main__":
    main()
