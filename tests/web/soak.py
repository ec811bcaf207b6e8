"""The memory soak (not in CI): each program page running for a long while
in Chromium and Firefox, with the resident memory of the browser's page
process and the page's JavaScript heap sampled at a fixed interval, printed
as a Markdown table per page, with the growth from the fifth sample on.

    /usr/bin/python3 tests/web/soak.py [--engine chromium|firefox]... [--page PAGE]...
                                       [--minutes N] [--interval SECONDS]

Defaults: both engines, the three pages, 30 minutes each, a sample every
60 s. The page process is the browser's renderer (Chromium, --type=renderer)
or content process (Firefox, -contentproc) whose RSS is largest, read from
/proc/PID/status (VmRSS). The page's heap is performance.memory's
usedJSHeapSize and totalJSHeapSize, which only Chromium has; the worker's
heap is in the page process's RSS. The site comes from $WEB_SITE (default
build-web/site). Only prints; nothing here passes or fails. Writes nothing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402
import cpulimit  # noqa: E402

SITE = os.environ.get("WEB_SITE") or os.path.join(
    os.environ.get("WEB_BUILD_DIR") or os.path.join(wh.ROOT, "build-web"), "site")

PAGES = {"curvelab": "", "cloudsky": "?time=1234567890", "wavefield": "?time=1600000000"}
PAGE_PROCESS = {"chromium": "--type=renderer", "firefox": "-contentproc"}

HEAP = """
const m = performance.memory;
return [window.kitPage.refreshes, window.kitPage.bitmapCopies,
        m ? m.usedJSHeapSize : null, m ? m.totalJSHeapSize : null];
"""


def rss_mb(pid):
    for line in cpulimit._read("/proc/%d/status" % pid).splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024.0
    return 0.0


def page_process(engine):
    """The page process of this process's browser with the largest RSS."""
    best, best_rss = None, -1.0
    for pid in cpulimit._descendants(os.getpid()):
        command = cpulimit._read("/proc/%d/cmdline" % pid).replace("\0", " ")
        if PAGE_PROCESS[engine] in command:
            rss = rss_mb(pid)
            if rss > best_rss:
                best, best_rss = pid, rss
    return best


def mb(value):
    return "–" if value is None else "%.1f" % (value / 1048576.0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", action="append", choices=sorted(PAGE_PROCESS))
    parser.add_argument("--page", action="append", choices=sorted(PAGES))
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--interval", type=float, default=60.0)
    args = parser.parse_args()

    server = wh.SiteServer(SITE)
    try:
        for engine in args.engine or sorted(PAGE_PROCESS):
            for program in args.page or list(PAGES):
                browser = wh.open_browser(engine)
                try:
                    browser.open(server.url + program + ".html" + PAGES[program], timeout=60)
                    start = time.monotonic()
                    samples = []
                    while True:
                        pid = page_process(engine)
                        refreshes, copies, used, total = browser.script(HEAP)
                        minute = (time.monotonic() - start) / 60.0
                        samples.append((minute, rss_mb(pid) if pid else 0.0, used, total, refreshes, copies))
                        print("  %s %s %.1f min: RSS %.1f MB, heap %s / %s MB, %d refreshes"
                              % (engine, program, minute, samples[-1][1], mb(used), mb(total), refreshes),
                              file=sys.stderr, flush=True)
                        if minute >= args.minutes:
                            break
                        time.sleep(max(0.0, start + len(samples) * args.interval - time.monotonic()))
                    version = browser.version
                finally:
                    browser.close()
                print("\n%s %s, %s: a sample every %.0f s" % (engine, version, program, args.interval))
                print("| Minute | Page process RSS (MB) | Page heap used / total (MB) | Frames |")
                print("|---|---|---|---|")
                for minute, rss, used, total, refreshes, copies in samples:
                    print("| %.1f | %.1f | %s / %s | %d |" % (minute, rss, mb(used), mb(total),
                                                            max(refreshes, copies)))
                if len(samples) > 5:
                    print("Growth from sample 5 to the last: RSS %+.1f MB" % (samples[-1][1] - samples[4][1]))
                sys.stdout.flush()
    finally:
        server.close()


if __name__ == "__main__":
    main()
