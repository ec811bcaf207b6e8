"""The browser tests' harness: the site on a local web server, headless
Chromium driven through WebDriver with real input events, the canvas read
back pixel for pixel, and the expectation tool that computes what the
programs show.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.pointer_input import PointerInput
from selenium.webdriver.common.actions.key_input import KeyInput
from selenium.webdriver.common.actions import interaction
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

class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class SiteServer:
    """The static site on http://127.0.0.1:<free port>/, served by Python's
    http.server as tools/web.sh serves it, on a thread of this process."""

    def __init__(self, site):
        if not os.path.isfile(os.path.join(site, "index.html")):
            raise RuntimeError("no site at %s (build it with tools/web.sh --build-only)" % site)
        handler = functools.partial(_QuietHandler, directory=site)
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self._server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


# ---------------------------------------------------------------- the browser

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


class Browser:
    """Headless Chromium with a fresh profile, driven through chromedriver."""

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
        service = Service(executable_path=_find("chromedriver"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_script_timeout(30)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self._profile, ignore_errors=True)

    # -- pages

    def open(self, url, timeout=30):
        """Loads a program page and waits until its first picture is shown."""
        self.driver.get(url)
        self.wait_for("return !!(window.kitPage && window.kitPage.ready);", timeout,
                      "the page %s never became ready" % url)

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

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

    def element(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def text(self, selector):
        """The element's text exactly as in the DOM (spaces kept)."""
        return self.script("return document.querySelector(arguments[0]).textContent;", selector)

    def hidden(self, selector):
        return self.script("const e = document.querySelector(arguments[0]);"
                           "return e.hidden || e.hasAttribute('hidden') ||"
                           " getComputedStyle(e).display === 'none';", selector)

    # -- the canvas

    def read_canvas(self):
        """The display canvas's pixels through getImageData, with the page's
        counters read at the same moment: (Picture, state dict)."""
        result = self.script(_READ_CANVAS)
        picture = Picture(result["width"], result["height"], base64.b64decode(result["rgba"]))
        return picture, result

    def screenshot_canvas(self):
        """A PNG screenshot of the canvas element, decoded."""
        return decode_png(self.element("#canvas").screenshot_as_png)

    def canvas_origin(self):
        """The canvas's top-left corner in viewport coordinates."""
        rect = self.script("const r = document.getElementById('canvas').getBoundingClientRect();"
                           "return [r.left, r.top];")
        return rect[0], rect[1]

    # -- input: WebDriver actions, which the browser delivers as trusted events

    def _actions(self):
        builder = ActionBuilder(self.driver)
        builder.pointer_action._duration = 0  # moves go in one step
        return builder

    def pointer_moves(self, steps, button_down_at=None, release=False, pause=0.05):
        """Moves the real mouse pointer over canvas positions; presses the
        left button at the first position when asked and releases it at the
        end when asked."""
        left, top = self.canvas_origin()
        builder = self._actions()
        pointer = builder.pointer_action
        for i, (x, y) in enumerate(steps):
            pointer.move_to_location(int(round(left + x)), int(round(top + y)))
            if button_down_at is not None and i == button_down_at:
                pointer.pointer_down()
            pointer.pause(pause)
        if release:
            pointer.pointer_up()
            pointer.pause(pause)
        builder.perform()

    def click_canvas_at(self, x, y):
        self.pointer_moves([(x, y)], button_down_at=0, release=True)

    def key_down(self, key):
        builder = self._actions()
        builder.key_action.key_down(key)
        builder.perform()

    def key_up(self, key):
        builder = self._actions()
        builder.key_action.key_up(key)
        builder.perform()

    def press_key(self, key):
        builder = self._actions()
        builder.key_action.key_down(key).pause(0.05).key_up(key)
        builder.perform()

    def click(self, selector):
        """A real click at the element's centre."""
        element = self.element(selector)
        builder = self._actions()
        builder.pointer_action.move_to(element).pointer_down().pause(0.03).pointer_up()
        builder.perform()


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
