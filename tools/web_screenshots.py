#!/usr/bin/python3
"""Screenshots of the kit's browser pages: serves the site on a free local
port, opens each program's page in headless Chromium (WebDriver), waits
until the program has shown its first pictures and saves the window
frame (title bar, canvas, status line) as <out>/<program>.png.

    tools/web_screenshots.py --site build-web/site --out docs/web curvelab cloudsky wavefield

With --fps SECONDS it also prints, per page, the display frames
(requestAnimationFrame callbacks), the new pictures shown, the display
refreshes and the bitmap copies per second over that time, as the page
counts them (window.kitPage).
"""

import argparse
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site):
    handler = functools.partial(_QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def browser(width, height, profile):
    options = webdriver.ChromeOptions()
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    if binary:
        options.binary_location = binary
    for argument in ("--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--hide-scrollbars", "--force-device-scale-factor=1",
                     "--window-size=%d,%d" % (width, height), "--user-data-dir=" + profile):
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to sandbox as root
    driver = shutil.which("chromedriver")
    service = Service(driver) if driver else Service()
    return webdriver.Chrome(service=service, options=options)


def wait_for(driver, script, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if driver.execute_script(script):
            return True
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--out", help="directory for <program>.png")
    parser.add_argument("--settle", type=float, default=1.5,
                        help="seconds the program runs before the picture is taken")
    parser.add_argument("--fps", type=float, default=0, help="measure the rates over this many seconds")
    parser.add_argument("--query", default="", help="query string for the pages, e.g. time=1700000000")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    server, url = serve(args.site)
    profile = tempfile.mkdtemp(prefix="kit-web-shots-")
    driver = browser(1000, 1100, profile)
    failures = 0
    try:
        for program in args.programs:
            page = url + program + ".html" + ("?" + args.query if args.query else "")
            driver.get(page)
            if not wait_for(driver, "return window.kitPage && window.kitPage.ready", 30):
                print("%s: no picture within 30 s" % program, file=sys.stderr)
                failures += 1
                continue
            time.sleep(args.settle)
            if args.fps > 0:
                counters = ("return [performance.now(), kitPage.rafCallbacks, kitPage.presented, "
                            "kitPage.refreshes, kitPage.bitmapCopies]")
                start = driver.execute_script(counters)
                time.sleep(args.fps)
                end = driver.execute_script(counters)
                seconds = (end[0] - start[0]) / 1000.0
                rates = [(b - a) / seconds for a, b in zip(start[1:], end[1:])]
                print("%s: %.1f display frames/s, %.1f pictures shown/s, %.1f refreshes/s, "
                      "%.1f bitmap copies/s over %.1f s" % (program, *rates, seconds))
            if args.out:
                os.makedirs(args.out, exist_ok=True)
                path = os.path.join(args.out, program + ".png")
                driver.find_element(By.ID, "window").screenshot(path)
                print(path)
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
