"""The start the browser benchmarks share (measure_start.py, measure_fps.py):
the built site served on a free local port, then each engine's browser
opened in turn, its page's threads each held to a cpu limit when one is
asked for (tests/web/cpulimit.py; needs root).

    runs = BrowserRuns(parse_limit("6000:1000"))   # or BrowserRuns(None)
    for label, browser, url in runs.each(["chromium"]):
        ...  # label "chromium 120.0.1", url the site's, ending in "/"
    runs.described                                 # "no limit", or the limit

The site comes from $WEB_SITE (default build-web/site, or
$WEB_BUILD_DIR/site). Writes nothing; which threads a limit held goes to
stderr, one line per engine.
"""

import contextlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402
import cpulimit  # noqa: E402

SITE = os.environ.get("WEB_SITE") or os.path.join(
    os.environ.get("WEB_BUILD_DIR") or os.path.join(wh.ROOT, "build-web"), "site")


def parse_limit(text):
    """"PERIOD_US:QUOTA_US" as (period, quota) in microseconds."""
    period, quota = (int(v) for v in text.split(":"))
    return period, quota


class BrowserRuns:
    """Browsers for a benchmark, one engine at a time, each under `limit`
    ((period_us, quota_us), or None for none)."""

    def __init__(self, limit):
        self.limit = limit
        # What the limit was, in cpulimit's words, once a browser ran under it.
        self.described = "no limit"

    def each(self, engines):
        """Serves the site, then for each engine in turn (all when `engines`
        is empty) yields (engine and version, its open browser, the site's
        URL) with the limit in force; the browser is closed before the next
        one opens, and the server when the last is done."""
        server = wh.SiteServer(SITE)
        try:
            for engine in engines or wh.ENGINES:
                browser = wh.open_browser(engine)
                try:
                    limit = (cpulimit.ThreadLimit(engine, *self.limit) if self.limit
                             else contextlib.nullcontext())
                    with limit:
                        if self.limit:
                            self.described = limit.describe()
                        yield "%s %s" % (engine, browser.version), browser, server.url
                    if self.limit:
                        names = sorted(set(limit.limited.values()))
                        print("%s: %d threads limited (%s)" % (engine, len(limit.limited), ", ".join(names)),
                              file=sys.stderr)
                finally:
                    browser.close()
        finally:
            server.close()
