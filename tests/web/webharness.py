"""The browser tests' harness: the site on a local web server; Chromium,
Firefox ESR or WebKitGTK behind one interface (Browser), driven with real
input events; the canvas read back pixel for pixel; and the expectation
tool that computes what the programs show.

Each engine's browser starts with a fresh profile in a temporary folder,
removed on close; WebKitGTK runs on an Xvfb of its own.
"""

import base64
import http.server
import json
import math
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeService
from selenium.webdriver.common.by import By

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


# ---------------------------------------------------------------- pictures

class Picture:
    """An RGBA picture, row by row from the top, 4 bytes a pixel."""

    def __init__(self, width, height, rgba):
        if len(rgba) != width * height * 4:
            raise ValueError("picture of %dx%d needs %d bytes, has %d"
                             % (width, height, width * height * 4, len(rgba)))
        self.width = width
        self.height = height
        self.rgba = bytes(rgba)

    def pixel(self, x, y):
        i = 4 * (y * self.width + x)
        return tuple(self.rgba[i:i + 3])

    def channel(self, index):
        """One channel (0 red, 1 green, 2 blue, 3 alpha) of every pixel."""
        return self.rgba[index::4]

    def crop(self, left, top, width, height):
        """The part of the picture in the box given."""
        rows = [self.rgba[4 * (self.width * y + left):4 * (self.width * y + left + width)]
                for y in range(top, top + height)]
        return Picture(width, height, b"".join(rows))

    def save_png(self, path):
        rows = b"".join(b"\x00" + self.rgba[4 * self.width * y:4 * self.width * (y + 1)]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                    + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        return path


def decode_png(data):
    """A Picture from a PNG file's bytes (8-bit RGB or RGBA, not interlaced:
    what Chromium's screenshots are)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos = 8
    idat = []
    width = height = colour_type = None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour_type not in (2, 6) or interlace != 0:
                raise ValueError("unsupported PNG (depth %d, colour type %d, interlace %d)"
                                 % (depth, colour_type, interlace))
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    raw = zlib.decompress(b"".join(idat))
    bpp = 4 if colour_type == 6 else 3
    stride = width * bpp
    out = bytearray(width * height * 4)
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(bpp, stride):
                row[i] = (row[i] + row[i - bpp]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                row[i] = (row[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = row[i - bpp] if i >= bpp else 0
                row[i] = (row[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = row[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                row[i] = (row[i] + pred) & 0xFF
        elif kind != 0:
            raise ValueError("bad PNG filter %d" % kind)
        base = 4 * width * y
        if bpp == 4:
            out[base:base + stride] = row
        else:
            out[base:base + 4 * width:4] = row[0::3]
            out[base + 1:base + 4 * width:4] = row[1::3]
            out[base + 2:base + 4 * width:4] = row[2::3]
            out[base + 3:base + 4 * width:4] = b"\xff" * width
        previous = row
    return Picture(width, height, out)


def artefact_dir():
    path = os.environ.get("WEB_TEST_ARTEFACTS", os.path.join(ROOT, "build-webtests-native", "artefacts"))
    os.makedirs(path, exist_ok=True)
    return path


def save_artefact(picture, name):
    """Saves a picture for a person to look at; returns its path."""
    return picture.save_png(os.path.join(artefact_dir(), name + ".png"))


# ---------------------------------------------------------------- the site

class _SiteHandler(http.server.SimpleHTTPRequestHandler):
    """Serves the server's current site folder and notes each path asked."""

    def __init__(self, request, client_address, server):
        super().__init__(request, client_address, server, directory=server.site)

    def do_GET(self):
        self.server.requests.append(self.path)
        super().do_GET()

    def log_message(self, *args):
        pass


class SiteServer:
    """The static site on http://127.0.0.1:<free port>/, served by Python's
    http.server as tools/web.sh serves it, on a thread of this process.
    `requests` lists the paths asked for, in order; `serve(folder)` puts
    another site at the same address (a new release)."""

    def __init__(self, site):
        if not os.path.isfile(os.path.join(site, "index.html")):
            raise RuntimeError("no site at %s (build it with tools/web.sh --build-only)" % site)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _SiteHandler)
        self._server.daemon_threads = True
        self._server.site = site
        self._server.requests = []
        self.url = "http://127.0.0.1:%d/" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    @property
    def requests(self):
        return self._server.requests

    def serve(self, site):
        self._server.site = site

    def close(self):
        """Stops serving: the address then refuses connections."""
        self._server.shutdown()
        self._server.server_close()


class ServedSite:
    """A site someone else serves, at url (ending in "/")."""

    def __init__(self, url):
        self.url = url if url.endswith("/") else url + "/"

    def close(self):
        pass


# ---------------------------------------------------------------- the browsers
#
# One interface, Browser, over two protocols: WebDriver (selenium) for
# Chromium and WebKitGTK, WebDriver BiDi (puppeteer-core, through the Node
# bridge in tests/web/bidi/) for Firefox. A layer implements the few
# primitives at the bottom of Browser; everything the tests use is built on
# them once. Input is W3C action sources, which both protocols take as they
# are, so the browser gets real, trusted pointer and key events.

ENGINES = ("chromium", "firefox", "webkit")

# What each engine's layer can do beyond the common ground: emulate a
# device-pixel ratio, send touch pointer actions, hide the page (a
# minimised window or another tab in front), put downloads in a folder,
# give a page full screen (headless Firefox denies every request).
CAPABILITIES = {
    "chromium": {"dpr", "touch", "hide", "downloads", "fullscreen"},
    "firefox": {"dpr", "touch", "hide"},
    "webkit": {"hide", "fullscreen"},
}

DEFAULT_VIEWPORT = (1280, 1000)


def _find(program, *alternatives):
    for name in (program,) + alternatives:
        path = shutil.which(name)
        if path:
            return path
    raise RuntimeError("%s is not on PATH" % program)


# Reads the display canvas and the page's test state in one go, so the
# counters belong to the picture returned.
_READ_CANVAS = """
const canvas = document.getElementById('canvas');
let context = canvas.getContext('2d');
let source = canvas;
if (!context) {
    source = document.createElement('canvas');
    source.width = canvas.width;
    source.height = canvas.height;
    context = source.getContext('2d');
    context.drawImage(canvas, 0, 0);
}
const bytes = context.getImageData(0, 0, source.width, source.height).data;
let text = '';
for (let i = 0; i < bytes.length; i += 0x8000)
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
const page = window.kitPage || {};
return {width: source.width, height: source.height, rgba: btoa(text),
        refreshes: page.refreshes, bitmapCopies: page.bitmapCopies,
        exitCode: page.exitCode === undefined ? null : page.exitCode};
"""

_RECT = """
const r = document.querySelector(arguments[0]).getBoundingClientRect();
return [r.left, r.top, r.width, r.height];
"""


def pointer_source(actions, pointer_type="mouse"):
    """A W3C pointer input source of the given type ("mouse", "touch",
    "pen") with its actions; one id per type, as a session keeps its
    input sources."""
    return {"type": "pointer", "id": "pointer-" + pointer_type,
            "parameters": {"pointerType": pointer_type}, "actions": actions}


def key_source(actions):
    return {"type": "key", "id": "keyboard", "actions": actions}


def _ms(seconds):
    return int(round(seconds * 1000))


class Browser:
    """A fresh browser profile with one page under test. Subclasses give
    the protocol's primitives (marked below); the rest is shared."""

    engine = None
    # Whether a screenshot shows one moment of the page. WebKitGTK's is
    # composed of tiles painted at different moments, slowly (a second or
    # two): a moving picture comes out in parts of successive frames, with
    # seams that match neither.
    atomic_screenshots = True

    def supports(self, capability):
        return capability in CAPABILITIES[self.engine]

    # -- primitives each layer implements

    def navigate(self, url, viewport=DEFAULT_VIEWPORT, dpr=1):
        """Loads url in a viewport of CSS pixels (width, height) at a
        device-pixel ratio (dpr other than 1 needs the "dpr" capability)."""
        raise NotImplementedError

    def script(self, code, *args):
        """Runs a function body in the page with `arguments`; a promise
        returned is awaited. Returns its JSON value."""
        raise NotImplementedError

    def perform(self, sources):
        """Performs W3C action sources (pointer_source, key_source)."""
        raise NotImplementedError

    def screenshot_png(self, selector=None):
        """A PNG screenshot of the viewport, or of one element."""
        raise NotImplementedError

    def hide(self):
        """Hides the page (document.visibilityState becomes "hidden")."""
        raise NotImplementedError

    def show(self):
        """Shows the page again after hide()."""
        raise NotImplementedError

    def close(self):
        raise NotImplementedError

    # -- pages

    def open(self, url, timeout=30, viewport=DEFAULT_VIEWPORT, dpr=1):
        """Loads a program page and waits until its first picture is shown."""
        self.navigate(url, viewport, dpr)
        self.wait_for("return !!(window.kitPage && window.kitPage.ready);", timeout,
                      "the page %s never became ready" % url)

    def wait_for(self, code, timeout, message, *args, interval=0.02):
        """Polls a script until it returns a true value; returns that value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.script(code, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(message)
            time.sleep(interval)

    def state(self):
        return self.script("return Object.assign({}, window.kitPage || {});")

    def text(self, selector):
        """The element's text exactly as in the DOM (spaces kept)."""
        return self.script("return document.querySelector(arguments[0]).textContent;", selector)

    def hidden(self, selector):
        return self.script("const e = document.querySelector(arguments[0]);"
                           "return e.hidden || e.hasAttribute('hidden') ||"
                           " getComputedStyle(e).display === 'none';", selector)

    def rect(self, selector):
        """The element's box in viewport CSS pixels: [left, top, width, height]."""
        return self.script(_RECT, selector)

    def visibility(self):
        return self.script("return document.visibilityState;")

    # -- the canvas

    def read_canvas(self):
        """The display canvas's pixels through getImageData, with the page's
        counters read at the same moment: (Picture, state dict)."""
        result = self.script(_READ_CANVAS)
        picture = Picture(result["width"], result["height"], base64.b64decode(result["rgba"]))
        return picture, result

    def screenshot(self, selector=None):
        """The viewport's screenshot, or one element's, decoded."""
        return decode_png(self.screenshot_png(selector))

    def screenshot_canvas(self):
        """A screenshot of the canvas element, decoded."""
        return self.screenshot("#canvas")

    def canvas_mapping(self):
        """A function taking canvas pixel (x, y) to a whole viewport
        position inside that pixel's box (actions take whole CSS pixels),
        whatever the canvas's displayed size and however it sits on the
        pixel grid; where a pixel is shown smaller than one CSS pixel, the
        position nearest its centre."""
        left, top, width, height, columns, rows = self.script(
            "const c = document.getElementById('canvas'); const r = c.getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, c.width, c.height];")

        def whole(start, size, i):
            low, high = start + i * size, start + (i + 1) * size
            inside = math.ceil(low)
            return inside if inside < high else math.floor((low + high) / 2)

        return lambda x, y: (whole(left, width / columns, x), whole(top, height / rows, y))

    # -- input

    def pointer_path(self, steps, pointer_type="mouse"):
        """Real pointer input over canvas positions, in one action sequence:
        steps is a list of (x, y) to move to (in one step), ("down",),
        ("up",) for the left button or contact, ("pause", seconds); nothing
        waits between steps but the pauses given."""
        to_viewport = self.canvas_mapping()
        actions = []
        for step in steps:
            if step[0] == "down":
                actions.append({"type": "pointerDown", "button": 0})
            elif step[0] == "up":
                actions.append({"type": "pointerUp", "button": 0})
            elif step[0] == "pause":
                actions.append({"type": "pause", "duration": _ms(step[1])})
            else:
                vx, vy = to_viewport(*step)
                actions.append({"type": "pointerMove", "x": int(vx), "y": int(vy),
                                "duration": 0, "origin": "viewport"})
        self.perform([pointer_source(actions, pointer_type)])

    def pointer_moves(self, steps, button_down_at=None, release=False, pause=0.05,
                      pointer_type="mouse"):
        """Moves the pointer over canvas positions with a pause after each;
        presses the left button (touches) at position button_down_at, before
        that pause, when asked, and releases it at the end when asked."""
        path = []
        for i, position in enumerate(steps):
            path.append(position)
            if button_down_at is not None and i == button_down_at:
                path.append(("down",))
            path.append(("pause", pause))
        if release:
            path += [("up",), ("pause", pause)]
        self.pointer_path(path, pointer_type)

    def click_canvas_at(self, x, y, pointer_type="mouse"):
        self.pointer_moves([(x, y)], button_down_at=0, release=True, pointer_type=pointer_type)

    def click(self, selector, pointer_type="mouse"):
        """A real click (or tap) at the element's centre."""
        left, top, width, height = self.rect(selector)
        self.perform([pointer_source([
            {"type": "pointerMove", "x": int(left + width / 2), "y": int(top + height / 2),
             "duration": 0, "origin": "viewport"},
            {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 30},
            {"type": "pointerUp", "button": 0}], pointer_type)])

    def key_down(self, key):
        self.perform([key_source([{"type": "keyDown", "value": key}])])

    def key_up(self, key):
        self.perform([key_source([{"type": "keyUp", "value": key}])])

    def press_key(self, key):
        self.perform([key_source([{"type": "keyDown", "value": key},
                                  {"type": "pause", "duration": 50},
                                  {"type": "keyUp", "value": key}])])


class _WebDriverBrowser(Browser):
    """The WebDriver (selenium) layer shared by Chromium and WebKitGTK."""

    def __init__(self, driver):
        self.driver = driver
        self.driver.set_script_timeout(60)
        self.version = driver.capabilities.get("browserVersion", "?")

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def perform(self, sources):
        from selenium.webdriver.remote.command import Command
        self.driver.execute(Command.W3C_ACTIONS, {"actions": sources})

    def screenshot_png(self, selector=None):
        if selector:
            return self.driver.find_element(By.CSS_SELECTOR, selector).screenshot_as_png
        return self.driver.get_screenshot_as_png()

    def close(self):
        self.driver.quit()


class ChromiumBrowser(_WebDriverBrowser):
    """Headless Chromium with a fresh profile, through chromedriver. The
    viewport and device-pixel ratio are emulated (DevTools' device
    metrics); the page is hidden by minimising the window."""

    engine = "chromium"

    def __init__(self):
        self._profile = tempfile.mkdtemp(prefix="web-tests-profile-")
        options = webdriver.ChromeOptions()
        options.binary_location = _find("chromium", "chromium-browser")
        for flag in ("--headless=new", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--disable-quic", "--user-data-dir=" + self._profile,
                     "--window-size=1280,1000", "--force-device-scale-factor=1",
                     "--disable-background-timer-throttling",
                     "--disable-renderer-backgrounding",
                     "--disable-backgrounding-occluded-windows"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        service = ChromeService(executable_path=_find("chromedriver"))
        super().__init__(webdriver.Chrome(service=service, options=options))

    def navigate(self, url, viewport=DEFAULT_VIEWPORT, dpr=1):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": viewport[0], "height": viewport[1], "deviceScaleFactor": dpr, "mobile": False})
        self.driver.get(url)

    def installability_errors(self):
        """What Chromium says keeps the page from being installed as an
        app, and the errors it found in the page's web app manifest:
        (installability errors, manifest errors), each a list."""
        errors = self.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
        manifest = self.driver.execute_cdp_cmd("Page.getAppManifest", {})
        return errors.get("installabilityErrors", []), manifest.get("errors", []), manifest.get("url", "")

    def allow_downloads(self, folder):
        """Downloads go to folder, without asking."""
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})

    def hide(self):
        self.driver.minimize_window()

    def show(self):
        self.driver.set_window_rect(width=1280, height=1000)

    def close(self):
        try:
            super().close()
        finally:
            shutil.rmtree(self._profile, ignore_errors=True)


class PrivateXvfb:
    """An Xvfb of our own on a free display number (Xvfb picks it and
    tells us through -displayfd), stopped by close(); with
    window_manager (a command, e.g. ["openbox"]), that manager runs on it,
    started and seen running (its _NET_SUPPORTING_WM_CHECK on the root
    window) before the constructor returns."""

    def __init__(self, size="1600x1200x24", window_manager=None):
        self._manager = None
        read_end, write_end = os.pipe()
        self._process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", size, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    self.close()
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.display = ":" + number.decode().strip()
        if window_manager:
            try:
                self._start_manager(window_manager)
            except Exception:
                self.close()
                raise

    def run(self, command, **options):
        """Runs an X client on this display to its end (xdotool, xprop)."""
        return subprocess.run(command, env=dict(os.environ, DISPLAY=self.display), capture_output=True,
                              text=True, timeout=30, **options)

    def _start_manager(self, command):
        self._manager = subprocess.Popen(command, env=dict(os.environ, DISPLAY=self.display),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while "window id #" not in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout:
            if self._manager.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the window manager %s did not start on %s" % (command[0], self.display))
            time.sleep(0.1)

    def close(self):
        if self._manager and self._manager.poll() is None:
            self._manager.terminate()
            self._manager.wait(10)
        if self._process.poll() is None:
            self._process.terminate()
            try:
                self._process.wait(10)
            except subprocess.TimeoutExpired:
                self._process.kill()


class WebKitBrowser(_WebDriverBrowser):
    """WebKitGTK's MiniBrowser through WebKitWebDriver, on its own Xvfb.
    The viewport is set through the window's size (no device-pixel-ratio
    emulation); the page is hidden by minimising the window."""

    engine = "webkit"
    atomic_screenshots = False

    def __init__(self):
        from selenium.webdriver.webkitgtk.options import Options
        import glob
        browsers = sorted(glob.glob("/usr/lib/*/webkit2gtk-4.*/MiniBrowser"))
        if not browsers:
            raise RuntimeError("no MiniBrowser (Debian: webkit2gtk-driver)")
        self._x = PrivateXvfb()
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self._x.display
        try:
            options = Options()
            options.binary_location = browsers[-1]
            options.add_argument("--automation")
            driver = webdriver.WebKitGTK(executable_path=_find("WebKitWebDriver"), options=options,
                                         service_log_path=os.environ.get("WEB_WEBKIT_LOG"))
        except Exception:
            self._x.close()
            raise
        finally:
            if previous is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = previous
        super().__init__(driver)
        self._window = None
        self._frame = None  # the window's outer size less the viewport
        self._frame_measured = False

    def navigate(self, url, viewport=DEFAULT_VIEWPORT, dpr=1):
        if dpr != 1:
            raise NotImplementedError("WebKitGTK's driver cannot emulate a device-pixel ratio")
        if self._window != viewport:
            self._fit_window(viewport)
        self.driver.get(url)

    def _inner_size(self):
        return self.script("return [innerWidth, innerHeight];")

    def _fit_window(self, viewport, timeout=10):
        """Sizes the window so that its viewport is `viewport` (or as near
        as the window allows: MiniBrowser's toolbar keeps it at least 447
        wide), and returns once the page has that size. The window's frame
        (its toolbar) takes a constant share of the window; the page hears
        of a new window size a moment after the driver has set it, longer
        on a busy machine, so a size read at once may be the old one."""
        width, height = viewport
        deadline = time.monotonic() + timeout
        while True:
            if self._frame is None:
                rect = self.driver.get_window_rect()
                inner = self._inner_size()
                self._frame = (rect["width"] - inner[0], rect["height"] - inner[1])
            self.driver.set_window_rect(0, 0, width + self._frame[0], height + self._frame[1])
            rect = self.driver.get_window_rect()
            wanted = [rect["width"] - self._frame[0], rect["height"] - self._frame[1]]
            while time.monotonic() < deadline:
                if self._inner_size() == wanted:
                    self._window = viewport
                    return
                time.sleep(0.05)
            if self._frame_measured:
                raise AssertionError("the page's size stayed %r in a %dx%d window"
                                     % (self._inner_size(), rect["width"], rect["height"]))
            # The frame was measured before the page had its size: measure
            # it again, now that the page has had time.
            self._frame, self._frame_measured = None, True
            deadline = time.monotonic() + timeout

    def screenshot(self, selector=None):
        # WebKitWebDriver's element screenshot of a canvas comes out shifted
        # (its upper rows black): the element is cut from the viewport's.
        page = decode_png(self.screenshot_png())
        if not selector:
            return page
        left, top, width, height = (int(round(v)) for v in self.rect(selector))
        return page.crop(left, top, width, height)

    def hide(self):
        self.driver.minimize_window()

    def show(self):
        self._window = None
        self.driver.set_window_rect(0, 0, DEFAULT_VIEWPORT[0], DEFAULT_VIEWPORT[1])

    def close(self):
        try:
            super().close()
        finally:
            self._x.close()


class FirefoxBrowser(Browser):
    """Firefox ESR over WebDriver BiDi: puppeteer-core in the Node bridge
    (tests/web/bidi/bridge.js), one JSON request and answer a line. The
    page is hidden by bringing another tab in front of it.
    $WEB_BIDI_MODULES is the node_modules that `npm ci` filled from
    tests/web/bidi/package-lock.json (tests/web/run.sh does it).
    `environment` adds variables to the browser's environment.

    Headless (the default), Firefox refuses every full-screen request. With
    `screen` ("WxH"), it runs with its window on an Xvfb of its own of that
    size instead (under `window_manager`, a command, when given), where it
    gives a focused page full screen as on a desktop: the window gets the
    focus from a real click of the X server's pointer on its empty page at
    the start (a page's focus comes from the window system, which BiDi's
    own input does not reach)."""

    engine = "firefox"

    def __init__(self, environment=None, screen=None, window_manager=None):
        modules = os.environ.get("WEB_BIDI_MODULES") or os.path.join(
            ROOT, "build-webtests-bidi", "node_modules")
        if not os.path.isdir(os.path.join(modules, "puppeteer-core")):
            raise RuntimeError("no puppeteer-core in %s (tests/web/run.sh installs it)" % modules)
        environment = dict(os.environ, PUPPETEER_SKIP_DOWNLOAD="1", **(environment or {}))
        self._x = PrivateXvfb(screen + "x24", window_manager) if screen else None
        if self._x:
            environment["DISPLAY"] = self._x.display
            environment.pop("WAYLAND_DISPLAY", None)
        self._bridge = subprocess.Popen(
            [_find("node", "nodejs"), os.path.join(ROOT, "tests", "web", "bidi", "bridge.js"), modules],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=environment)
        self._next = 0
        try:
            self.version = self._call("launch", width=DEFAULT_VIEWPORT[0], height=DEFAULT_VIEWPORT[1],
                                      headless=not screen)["browserVersion"]
            if self._x:
                self._focus_window()
        except Exception:
            self.close()
            raise

    def _focus_window(self):
        """A click of the X pointer in the middle of the empty first page,
        then a wait until its document has the focus."""
        x, y = self.script("return [Math.round(mozInnerScreenX + innerWidth / 2),"
                           " Math.round(mozInnerScreenY + innerHeight / 2)];")
        self._x.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        self.wait_for("return document.hasFocus();", 10, "the browser's window never got the focus")

    def supports(self, capability):
        return capability in CAPABILITIES[self.engine] or (capability == "fullscreen" and self._x is not None)

    def _call(self, command, **fields):
        self._next += 1
        fields.update(id=self._next, cmd=command)
        self._bridge.stdin.write(json.dumps(fields) + "\n")
        self._bridge.stdin.flush()
        line = self._bridge.stdout.readline()
        if not line:
            raise RuntimeError("the BiDi bridge ended (exit code %s)" % self._bridge.poll())
        answer = json.loads(line)
        if answer.get("id") != self._next:
            raise RuntimeError("the BiDi bridge answered out of turn: %r" % answer)
        if "error" in answer:
            raise RuntimeError("Firefox: %s: %s" % (command, answer["error"]))
        return answer.get("value")

    def navigate(self, url, viewport=DEFAULT_VIEWPORT, dpr=1):
        self._call("open", url=url, width=viewport[0], height=viewport[1], dpr=dpr)

    def script(self, code, *args):
        return self._call("script", code=code, args=list(args))

    def perform(self, sources):
        self._call("actions", actions=sources)

    def screenshot_png(self, selector=None):
        return base64.b64decode(self._call("screenshot", selector=selector))

    def hide(self):
        self._call("hide")

    def show(self):
        self._call("show")

    def close(self):
        try:
            if self._bridge.poll() is None:
                self._call("quit")
        finally:
            try:
                self._bridge.stdin.close()
            except OSError:
                pass  # the bridge is gone already
            try:
                self._bridge.wait(20)
            except subprocess.TimeoutExpired:
                self._bridge.kill()
            if self._x:
                self._x.close()


def open_browser(engine, **options):
    """A fresh browser of the engine named (one of ENGINES); options go to
    its layer (FirefoxBrowser's environment, say)."""
    layers = {"chromium": ChromiumBrowser, "firefox": FirefoxBrowser, "webkit": WebKitBrowser}
    if engine not in layers:
        raise ValueError("unknown engine %r (one of %s)" % (engine, ", ".join(ENGINES)))
    return layers[engine](**options)

# ---------------------------------------------------------------- expectations

class Expectations:
    """The expectation tool (tests/web/expect.cpp, built with emcc), run
    under node: what the programs compute with the pages' own rand."""

    def __init__(self, script):
        if not os.path.isfile(script):
            raise RuntimeError("no expectation tool at %s (tests/web/build_expect.sh builds it)" % script)
        self.script = script
        self._node = _find("node", "nodejs")
        self._dir = tempfile.mkdtemp(prefix="web-tests-expect-")

    def close(self):
        shutil.rmtree(self._dir, ignore_errors=True)

    def _run(self, *args):
        return subprocess.run([self._node, "--no-experimental-fetch", self.script] + [str(a) for a in args],
                              check=True, capture_output=True, timeout=600).stdout

    def curvelab(self, heights=None):
        """{'heights', 'penColors', 'curves'} for the given heights, or for
        the program's starting heights."""
        return json.loads(self._run("curvelab", *(heights or [])))

    def _frames(self, program, seed, first, last, frame_bytes, extra=()):
        path = os.path.join(self._dir, "%s-%d-%d.bin" % (program, first, last))
        self._run(program, seed, first, last, path, *extra)
        try:
            with open(path, "rb") as f:
                data = f.read()
        finally:
            os.unlink(path)
        if len(data) != (last - first + 1) * frame_bytes:
            raise RuntimeError("the tool wrote %d bytes for frames %d..%d" % (len(data), first, last))
        return [data[i * frame_bytes:(i + 1) * frame_bytes] for i in range(last - first + 1)]

    def cloudsky_frames(self, seed, first, last):
        """Frames first ... last of cloudsky after srand(seed), each as the
        canvas's RGBA bytes (768 x 512 x 4)."""
        return self._frames("cloudsky", seed, first, last, 768 * 512 * 4, ("rgba",))

    def cloudsky_bgr_frames(self, seed, first, last):
        """The same frames as the frame buffer's BGR bytes, bottom row first."""
        return self._frames("cloudsky", seed, first, last, 768 * 512 * 3, ("bgr",))

    def wavefield_frames(self, seed, first, last):
        """Frames first ... last of wavefield after srand(seed), each as the
        blue bytes of the 800 x 600 canvas row by row from the top."""
        return self._frames("wavefield", seed, first, last, 800 * 600)


def find_frame(frames_of, first_candidate, last_candidate, matches, window=60):
    """The number of the frame within first_candidate ... last_candidate for
    which matches(frame bytes) holds, looking at the latest frames first
    (a shown frame is one of the last few copied), in windows of frames; or
    None."""
    last = last_candidate
    while last >= first_candidate:
        first = max(first_candidate, last - window + 1)
        frames = frames_of(first, last)
        for offset in range(len(frames) - 1, -1, -1):
            if matches(frames[offset]):
                return first + offset
        last = first - 1
    return None
