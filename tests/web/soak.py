"""The memory soak (not in CI): each program page running for a long while
in Chromium and Firefox, with the page process's memory sampled at a fixed
interval, printed as a Markdown table per page, with the growth from the
fifth sample on.

    /usr/bin/python3 tests/web/soak.py [--engine chromium|firefox]... [--page PAGE]...
                                       [--minutes N] [--interval SECONDS] [--site DIR]
                                       [--growth-depth N] [--hidden]

Defaults: both engines, the three pages, 30 minutes each, a sample every
60 s, the site in $WEB_SITE (default build-web/site); --site soaks another
build of it (a throwaway variant, say). --hidden hides the page once it
shows its first picture (another tab in front, or the window minimised), so
the program is held at its next turn: the control of a page that does
nothing.

Every sample reads the resident memory (VmRSS, /proc/PID/status) of the
browser's page process: Chromium's renderer (--type=renderer) or Firefox's
content process (-contentproc) whose RSS is largest. Chromium adds the
page's JavaScript heap (performance.memory, used / total). Firefox adds its
own memory report of every process (tests/web/firefox_memory.py, what
about:memory shows): the page's content process's explicit allocations,
the part no reporter claims (heap-unclassified), the page's window, each
worker (the program's kit-worker.js, cloudsky's band workers, the service
worker) and the main process's resident memory; after the last sample,
one more row once the browser has freed what it can ("minimized": its
garbage and cycle collections run, as about:memory's "Minimize memory
usage" does); at the end, the report entries that grew most from the
fifth sample to the last, by the first --growth-depth parts of their
paths (default 6). Only prints; nothing here
passes or fails. Writes nothing outside its temporary folders.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402
import cpulimit  # noqa: E402
import firefox_memory  # noqa: E402

SITE = os.environ.get("WEB_SITE") or os.path.join(
    os.environ.get("WEB_BUILD_DIR") or os.path.join(wh.ROOT, "build-web"), "site")

PAGES = {"curvelab": "", "cloudsky": "?time=1234567890", "wavefield": "?time=1600000000"}
PAGE_PROCESS = {"chromium": "--type=renderer", "firefox": "-contentproc"}

HEAP = """
const m = performance.memory;
return [window.kitPage.refreshes, window.kitPage.bitmapCopies,
        m ? m.usedJSHeapSize : null, m ? m.totalJSHeapSize : null];
"""

# The columns of Firefox's report summary (firefox_memory.summarise), in
# the order printed; workers come after them.
FIREFOX_COLUMNS = ("explicit", "heap-unclassified", "window", "main resident")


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


def soak(engine, program, site_url, args):
    """Runs one page; returns (browser version, samples, the first and last
    explicit trees compared, or None). A sample is a dict."""
    reports = firefox_memory.MemoryReports() if engine == "firefox" else None
    browser = wh.open_browser(engine, **({"environment": reports.environment} if reports else {}))
    trees = []
    try:
        browser.open(site_url + program + ".html" + PAGES[program], timeout=60)
        if args.hidden:
            browser.hide()
        start = time.monotonic()
        samples = []
        while True:
            refreshes, copies, used, total = browser.script(HEAP)
            sample = {"minute": (time.monotonic() - start) / 60.0, "used": used, "total": total,
                      "frames": max(refreshes, copies)}
            if reports:
                report = reports.take()
                summary = firefox_memory.summarise(report, program)
                sample.update(summary)
                sample["rss"] = rss_mb(firefox_memory.process_pid(summary["process"])) * 1048576.0
                trees.append(firefox_memory.explicit_tree(report, summary["process"], args.growth_depth))
                if len(trees) > 5:
                    del trees[5:-1]  # the fifth and the newest are all the growth needs
            else:
                pid = page_process(engine)
                sample["rss"] = rss_mb(pid) * 1048576.0 if pid else 0.0
            samples.append(sample)
            print("  %s %s %.1f min: RSS %s MB, %s" % (
                engine, program, sample["minute"], mb(sample["rss"]),
                ", ".join("%s %s" % (k, mb(v)) for k, v in sorted(sample.items())
                          if isinstance(v, (int, float)) and k not in ("minute", "frames", "rss"))),
                file=sys.stderr, flush=True)
            if sample["minute"] >= args.minutes:
                if reports:
                    # What of it the browser frees when told to (its
                    # collections run, as about:memory's "Minimize memory
                    # usage" does): the rest is held.
                    summary = firefox_memory.summarise(reports.take(minimize=True), program)
                    summary["rss"] = rss_mb(firefox_memory.process_pid(summary["process"])) * 1048576.0
                    summary.update(minute=sample["minute"], frames=sample["frames"], minimized=True)
                    samples.append(summary)
                break
            time.sleep(max(0.0, start + len(samples) * args.interval - time.monotonic()))
        return browser.version, samples, (trees[4], trees[-1]) if len(trees) > 5 else None
    finally:
        browser.close()
        if reports:
            reports.close()


def print_table(engine, version, program, samples, trees, interval):
    print("\n%s %s, %s: a sample every %.0f s (MB)" % (engine, version, program, interval))
    if engine == "firefox":
        workers = sorted({k for s in samples for k in s if k.startswith("worker ")})
        columns = list(FIREFOX_COLUMNS) + workers
        print("| Minute | Content process RSS | " + " | ".join(columns) + " | Frames |")
        print("|---" * (len(columns) + 3) + "|")
        for s in samples:
            print("| %s | %s | %s | %d |" % ("minimized" if s.get("minimized") else "%.1f" % s["minute"], mb(s["rss"]),
                                              " | ".join(mb(s.get(c)) for c in columns), s["frames"]))
    else:
        print("| Minute | Page process RSS | Page heap used / total | Frames |")
        print("|---|---|---|---|")
        for s in samples:
            print("| %.1f | %s | %s / %s | %d |" % (s["minute"], mb(s["rss"]), mb(s["used"]),
                                                    mb(s["total"]), s["frames"]))
    measured = [s for s in samples if not s.get("minimized")]
    if len(measured) > 5:
        first, last = measured[4], measured[-1]
        grown = ["RSS %+.1f" % ((last["rss"] - first["rss"]) / 1048576.0)]
        if engine == "firefox":
            grown += ["%s %+.1f" % (k, (last.get(k, 0) - first.get(k, 0)) / 1048576.0)
                      for k in list(FIREFOX_COLUMNS) + workers]
        print("Growth from sample 5 (minute %.1f) to the last (minute %.1f), MB: %s"
              % (first["minute"], last["minute"], ", ".join(grown)))
    if trees:
        print("Report entries that grew most from sample 5 to the last (MB):")
        for path, before, after in firefox_memory.growth(*trees):
            print("    %+7.2f  %7.2f -> %7.2f  %s" % ((after - before) / 1048576.0, before / 1048576.0,
                                                    after / 1048576.0, path))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--engine", action="append", choices=sorted(PAGE_PROCESS))
    parser.add_argument("--page", action="append", choices=sorted(PAGES))
    parser.add_argument("--minutes", type=float, default=30.0)
    parser.add_argument("--interval", type=float, default=60.0)
    parser.add_argument("--site", default=SITE)
    parser.add_argument("--growth-depth", type=int, default=6)
    parser.add_argument("--hidden", action="store_true")
    args = parser.parse_args()

    server = wh.SiteServer(args.site)
    try:
        for engine in args.engine or sorted(PAGE_PROCESS):
            for program in args.page or list(PAGES):
                version, samples, trees = soak(engine, program, server.url, args)
                print_table(engine, version, program, samples, trees, args.interval)
    finally:
        server.close()


if __name__ == "__main__":
    main()
