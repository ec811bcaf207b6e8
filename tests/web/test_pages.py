"""Browser tests of the three program pages, one table of cases for every
engine: each page runs in Chromium, Firefox ESR or WebKitGTK, gets real
pointer and key events (WebDriver or WebDriver BiDi), and its display
canvas is read back pixel for pixel and compared with what the
expectation tool computes with the same units and the same rand.

    WEB_ENGINE=chromium|firefox|webkit /usr/bin/python3 tests/web/test_pages.py [-k PATTERN]

A case an engine's layer cannot drive (touch, a device-pixel ratio, a
hidden page) is skipped there, with the reason.

The site comes from $WEB_SITE (default: build-web/site, or
$WEB_BUILD_DIR/site), served on a free local port; with $WEB_URL set, the
site already served there is tested instead (page URLs are $WEB_URL +
page). The expectation tool comes from $WEB_EXPECT (default:
build-webtests-wasm/expect.js); tests/web/run.sh builds both and runs this.
Pictures of failures are saved under $WEB_TEST_ARTEFACTS.
"""

import contextlib
import math
import os
import re
import shutil
import sys
import tempfile
import time
import unittest

from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webharness as wh  # noqa: E402

SITE = os.environ.get("WEB_SITE") or os.path.join(
    os.environ.get("WEB_BUILD_DIR") or os.path.join(wh.ROOT, "build-web"), "site")
EXPECT = os.environ.get("WEB_EXPECT") or os.path.join(wh.ROOT, "build-webtests-wasm", "expect.js")

CLOSE_QUESTION = "Функция main() не завершена. Программа все еще работает. Прервать?    "
ENDED = "The program ended with exit code 0."

# The programs' windows: page, title, canvas size.
PROGRAMS = [
    ("curvelab", "curvelab", 800, 600),
    ("cloudsky", "Different use of Perlin Noise function", 768, 512),
    ("wavefield", "Perlin noise demo", 800, 600),
]

# The parts of the page's glue (script tags before kit-web.js) and of the
# worker's (imported by kit-worker.js): every page loads each of them.
GLUE_PARTS = ("kit-fit.js", "kit-display.js", "kit-input.js", "kit-dialog.js", "kit-save.js",
              "kit-fullscreen.js", "kit-worker-turns.js", "kit-worker-surface.js", "kit-worker-text.js",
              "kit-worker-pictures.js")

# The calendar times the pages are pinned to with ?time=, and so the seeds.
CLOUDSKY_TIME = 1234567890
WAVEFIELD_TIME = 1600000000

ENGINE = os.environ.get("WEB_ENGINE", "chromium")
if ENGINE not in wh.ENGINES:
    sys.exit("WEB_ENGINE must be one of %s, not %r" % (", ".join(wh.ENGINES), ENGINE))

_server = None
_browser = None
_expect = None


def setUpModule():
    global _server, _browser, _expect
    _server = wh.ServedSite(os.environ["WEB_URL"]) if os.environ.get("WEB_URL") else wh.SiteServer(SITE)
    _browser = wh.open_browser(ENGINE)
    print("%s %s" % (ENGINE, _browser.version), file=sys.stderr)
    _expect = wh.Expectations(EXPECT)


def tearDownModule():
    for thing in (_browser, _server, _expect):
        if thing is not None:
            thing.close()


def requires(capability):
    """Runs the case only where the engine's layer can do `capability`."""
    return unittest.skipUnless(capability in wh.CAPABILITIES[ENGINE],
                               "%s's driver gives no %s" % (ENGINE, capability))


def only_in(*engines):
    """Runs the case only in the engines named (one engine is enough for
    what does not differ between them)."""
    return unittest.skipUnless(ENGINE in engines, "run in %s only" % ", ".join(engines))


def page_url(program, query=""):
    return _server.url + program + ".html" + query


def poll(check, timeout, interval=0.03):
    """Calls check() until it returns (True, value) or the time is up;
    returns the last (ok, value)."""
    deadline = time.monotonic() + timeout
    while True:
        ok, value = check()
        if ok or time.monotonic() > deadline:
            return ok, value
        time.sleep(interval)


# The message handler of a band worker's script.
_BAND_HANDLER = re.compile(r"self\.onmessage\s*=\s*function\s*\((\w+)\)\s*\{")


def band_workers_changed(program, first):
    """A change of the site for served_copy_of_the_site: in <program>-bands.js, the
    code `first` runs first in the band worker's message handler, with
    {event} in it standing for the message event."""
    def change(site):
        script = os.path.join(site, program + "-bands.js")
        with open(script, encoding="utf-8") as f:
            text = f.read()
        text, count = _BAND_HANDLER.subn(lambda m: "self.onmessage = function (%s) { %s"
                                         % (m.group(1), first.replace("{event}", m.group(1))), text)
        if count != 1:
            raise AssertionError("%s's band worker has %d message handlers, the test changes 1" % (program, count))
        with open(script, "w", encoding="utf-8") as f:
            f.write(text)
    return change


def without(*names):
    """A change of the site for served_copy_of_the_site: the files named are removed."""
    def change(site):
        for name in names:
            os.unlink(os.path.join(site, name))
    return change


# The ways a page's band workers fail to help: their script, their wasm or
# the pool's script missing, or one failing at its fifth frame.
def band_failures(program):
    return [
        ("no %s-bands.js" % program, without(program + "-bands.js")),
        ("no %s-bands.wasm" % program, without(program + "-bands.wasm")),
        ("no kit-bands.js", without("kit-bands.js")),
        ("a band fails at its fifth frame", band_workers_changed(
            program, "if ({event}.data.kind === 'frame' && (self.bandFrames = (self.bandFrames || 0) + 1) === 5)"
                     " throw new Error('band test');")),
    ]


# ---------------------------------------------------------------- all pages

class PageFrameTest(unittest.TestCase):
    """The window frame and canvas of every program page."""

    def test_title_canvas_size_and_focus(self):
        for program, title, width, height in PROGRAMS:
            with self.subTest(program=program):
                _browser.open(page_url(program))
                self.assertEqual(_browser.text("#title"), title)
                state = _browser.state()
                self.assertEqual(state.get("program"), program)
                self.assertIsNone(state.get("exitCode"))
                size = _browser.script(
                    "const c = document.getElementById('canvas');"
                    "const r = c.getBoundingClientRect();"
                    "return [c.width, c.height, r.width, r.height,"
                    " c.getAttribute('width'), c.getAttribute('height'), c.tabIndex,"
                    " document.activeElement === c,"
                    " c.getContext('2d').getContextAttributes().willReadFrequently];")
                self.assertEqual(size[:4], [width, height, width, height])
                self.assertEqual(size[4:6], [str(width), str(height)])
                self.assertEqual(size[6], 0, "canvas tabindex")
                # A display canvas on the GPU crashes WebKitGTK 2.50's page
                # process after a while of a new picture at every frame.
                self.assertTrue(size[8], "the display canvas is kept in main memory")
                self.assertTrue(size[7], "the canvas has the focus when the page loads")
                self.assertTrue(_browser.hidden("#dialog"), "the dialog is closed at first")
                self.assertNotEqual(_browser.text("#status").strip(), ENDED)
                picture, _ = _browser.read_canvas()
                self.assertEqual((picture.width, picture.height), (width, height))

    def test_canvas_takes_the_focus_when_clicked(self):
        for program, _, width, height in PROGRAMS:
            with self.subTest(program=program):
                _browser.open(page_url(program))
                _browser.click("#status")
                self.assertFalse(_browser.script(
                    "return document.activeElement === document.getElementById('canvas');"),
                    "clicking the status line takes the focus off the canvas")
                # Bottom-right corner: no curvelab point stands there.
                _browser.click_canvas_at(width - 3, height - 3)
                self.assertTrue(_browser.script(
                    "return document.activeElement === document.getElementById('canvas');"))

    def test_index_links_every_program(self):
        _browser.navigate(_server.url)
        links = _browser.script(
            "return Array.from(document.querySelectorAll('a')).map(a => a.getAttribute('href'));")
        for program, _, _, _ in PROGRAMS:
            with self.subTest(program=program):
                self.assertIn(program + ".html", links)

    def test_russian_text_is_marked_as_russian(self):
        # The pages are in English; the kit's own texts they quote are
        # Russian, and a screen reader reads them right only when their
        # element says so (lang="ru").
        for page in site_pages():
            with self.subTest(page=page):
                _browser.navigate(_server.url + page)
                _browser.wait_for("return document.readyState === 'complete';", 10,
                                  "%s did not load" % page)
                unmarked = _browser.script(
                    "const found = [];"
                    "const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);"
                    "for (let n = walker.nextNode(); n; n = walker.nextNode()) {"
                    "  if (!/[\\u0400-\\u04FF]/.test(n.data)) continue;"
                    "  const marked = n.parentElement.closest('[lang]');"
                    "  if (!marked || !/^ru\\b/.test(marked.getAttribute('lang')))"
                    "    found.push(n.data.trim());"
                    "}"
                    "return found;")
                self.assertEqual(unmarked, [])


# ---------------------------------------------------------------- curvelab

WHITE = (255, 255, 255)
MAGENTA = (255, 0, 255)
METHODS = ["linear", "cosine", "cubic"]
CURVE_W, CURVE_H = 800, 600
# The caption stands at (10, 10) in a 50-pixel font: everything dark on the
# canvas lies in this corner.
CAPTION_RIGHT, CAPTION_BOTTOM = 760, 75


def is_dark(c):
    return c[0] < 80 and c[1] < 80 and c[2] < 80


def inside(x, y):
    return 0 <= x < CURVE_W and 0 <= y < CURVE_H


def disc_problems(pic, heights):
    """Twenty magenta discs of radius 5 centred at (40 i, 600 - h[i])."""
    out = []
    for i, h in enumerate(heights):
        cx, cy = 40 * i, CURVE_H - h
        wrong = [(cx + dx, cy + dy) for dy in range(-3, 4) for dx in range(-3, 4)
                 if dx * dx + dy * dy <= 9 and inside(cx + dx, cy + dy)
                 and pic.pixel(cx + dx, cy + dy) != MAGENTA]
        if wrong:
            out.append("disc %d not magenta at %s" % (i, wrong[0]))
        for dx, dy in ((8, 0), (-8, 0), (0, 8), (0, -8)):
            if inside(cx + dx, cy + dy) and pic.pixel(cx + dx, cy + dy) == MAGENTA:
                out.append("disc %d too large at (%d,%d)" % (i, cx + dx, cy + dy))
    return out


def curve_problems(pic, expected, mode):
    """The method's curve in its pen colour near the kernel's value at three
    columns of every segment, its colour nowhere far from its course, and no
    pixel of another method's colour."""
    out = []
    colours = [tuple(c) for c in expected["penColors"]]
    curve = expected["curves"][mode]
    colour = colours[mode]
    for seg in range(20):
        for offset in (10, 20, 30):
            x = 40 * seg + offset
            y = curve[x]
            if y < CAPTION_BOTTOM:
                continue  # under the caption
            if not any(inside(x, y + dy) and pic.pixel(x, y + dy) == colour for dy in range(-2, 3)):
                out.append("%s curve missing near (%d,%d)" % (METHODS[mode], x, y))
    strays = 0
    for x in range(CURVE_W):
        near = [curve[n] for n in range(x - 2, x + 3) if 0 <= n < CURVE_W]
        if x <= 1:
            near.append(300)  # every frame's first segment starts at (-1, 300)
        low, high = min(near), max(near)
        for y in range(CURVE_H):
            c = pic.pixel(x, y)
            if c not in colours:
                continue
            m = colours.index(c)
            if m != mode:
                strays += 1
                if strays <= 5:
                    out.append("%s colour at (%d,%d)" % (METHODS[m], x, y))
            elif y < low - 3 or y > high + 3:
                strays += 1
                if strays <= 5:
                    out.append("curve pixel off its course at (%d,%d), expected %d..%d"
                               % (x, y, low, high))
    return out


def caption_problems(pic, expect_caption):
    count = 0
    outside = None
    for y in range(CURVE_H):
        for x in range(CURVE_W):
            if is_dark(pic.pixel(x, y)):
                count += 1
                if outside is None and (x >= CAPTION_RIGHT or y >= CAPTION_BOTTOM):
                    outside = (x, y)
    out = []
    if outside:
        out.append("dark pixel outside the caption corner at %s" % (outside,))
    if expect_caption and count < 300:
        out.append("caption missing (%d dark pixels)" % count)
    if not expect_caption and count > 0:
        out.append("caption shown (%d dark pixels)" % count)
    return out


def background_problems(pic, expected, mode):
    """Below every point and the method's curve the canvas is plain white."""
    bottom = max([CURVE_H - min(expected["heights"])] + expected["curves"][mode]) + 6
    for y in range(bottom, CURVE_H):
        for x in range(CURVE_W):
            if pic.pixel(x, y) != WHITE:
                return ["canvas not white at (%d,%d): %s" % (x, y, pic.pixel(x, y))]
    return []


def caption_corner(pic):
    """The caption's corner as dark/light, to tell the captions apart."""
    return bytes(1 if is_dark(pic.pixel(x, y)) else 0
                 for y in range(CAPTION_BOTTOM) for x in range(CAPTION_RIGHT))


# Records at every display frame, in window.kitRecord: the time, the
# display fills so far and the number of dark pixels in the caption's corner.
_RECORD_CAPTION = """
window.kitRecord = [];
window.kitRecordStop = false;
const context = document.getElementById('canvas').getContext('2d');
function record(now) {
    const bytes = context.getImageData(0, 0, %d, %d).data;
    let dark = 0;
    for (let i = 0; i < bytes.length; i += 4)
        if (bytes[i] < 80 && bytes[i + 1] < 80 && bytes[i + 2] < 80) dark++;
    window.kitRecord.push([now, window.kitPage.refreshes, dark]);
    if (!window.kitRecordStop && window.kitRecord.length < 3000) requestAnimationFrame(record);
}
requestAnimationFrame(record);
""" % (CAPTION_RIGHT, CAPTION_BOTTOM)


class CurvelabFrames:
    """Reading curvelab's canvas until it shows a frame described by the
    expectation tool's model (self.expected)."""

    def frame_problems(self, pic, expected, mode, caption):
        return (disc_problems(pic, expected["heights"]) + curve_problems(pic, expected, mode)
                + caption_problems(pic, caption) + background_problems(pic, expected, mode))

    def expect_frame(self, expected, mode, caption, name, timeout=5.0):
        """Reads the canvas until it shows the frame described; fails with
        the last picture saved when none does in time."""
        def check():
            pic, _ = _browser.read_canvas()
            problems = self.frame_problems(pic, expected, mode, caption)
            return not problems, (pic, problems)

        ok, (pic, problems) = poll(check, timeout)
        if not ok:
            self.fail("%s: %s; see %s" % (name, "; ".join(problems[:8]),
                                           wh.save_artefact(pic, "curvelab-" + name)))
        return pic


class CurvelabTest(CurvelabFrames, unittest.TestCase):
    def setUp(self):
        _browser.open(page_url("curvelab"))
        self.expected = _expect.curvelab()

    def test_starting_picture(self):
        self.assertEqual(len(self.expected["heights"]), 20)
        self.assertTrue(all(100 <= h <= 499 for h in self.expected["heights"]))
        self.assertEqual(self.expected["penColors"], [[128, 0, 0], [0, 128, 0], [0, 0, 128]])
        pic = self.expect_frame(self.expected, 0, True, "start")
        wh.save_artefact(pic, "curvelab-start")
        # The element's screenshot shows the same discs and curve.
        shot = _browser.screenshot_canvas()
        wh.save_artefact(shot, "curvelab-start-screenshot")
        self.assertEqual((shot.width, shot.height), (CURVE_W, CURVE_H))
        problems = (disc_problems(shot, self.expected["heights"])
                    + curve_problems(shot, self.expected, 0))
        self.assertEqual(problems, [])

    def cycle_the_methods(self, hold, let_go, name):
        """Holds and lets go of Space three times (hold(), let_go()): while
        held the frame stands still without its caption, with the old
        method's curve; let go, the next method's curve and caption come."""
        first = self.expect_frame(self.expected, 0, True, name + "-linear")
        corners = {0: caption_corner(first)}
        for press, (old, new) in enumerate([(0, 1), (1, 2), (2, 0)], start=1):
            hold()
            try:
                self.expect_frame(self.expected, old, False, "%s-press%d-held" % (name, press))
                time.sleep(0.3)
                self.expect_frame(self.expected, old, False, "%s-press%d-still-held" % (name, press),
                                  timeout=0.2)
                held = _browser.state()["refreshes"]
            finally:
                let_go()
            pic = self.expect_frame(self.expected, new, True, "%s-press%d-%s" % (name, press, METHODS[new]))
            self.assertGreater(_browser.state()["refreshes"], held)
            corner = caption_corner(pic)
            if new in corners:
                self.assertEqual(corner, corners[new], "the caption of %s comes back" % METHODS[new])
            else:
                for other, seen in corners.items():
                    self.assertNotEqual(corner, seen, "caption of %s differs from %s's"
                                        % (METHODS[new], METHODS[other]))
                corners[new] = corner
            wh.save_artefact(pic, "curvelab-%s-%s" % (name, METHODS[new]))

    def test_space_cycles_the_methods_and_hides_the_caption_while_held(self):
        self.cycle_the_methods(lambda: _browser.key_down(Keys.SPACE),
                               lambda: _browser.key_up(Keys.SPACE), "bar")

    def test_space_goes_to_the_program_without_scrolling_when_the_canvas_lost_the_focus(self):
        _browser.click("#status")
        self.assertFalse(_browser.script(
            "return document.activeElement === document.getElementById('canvas');"))
        # A page taller than the viewport, so that Space could scroll it.
        _browser.script("document.body.style.minHeight = '5000px'; window.scrollTo(0, 0);")
        self.cycle_the_methods(lambda: _browser.key_down(Keys.SPACE),
                               lambda: _browser.key_up(Keys.SPACE), "unfocused")
        self.assertEqual(_browser.script("return window.scrollY;"), 0, "Space scrolled the page")

    @requires("touch")
    def test_on_screen_space_key_held_by_touch_cycles_the_methods(self):
        # Each hold is one action sequence (touch, hold, let go): Chromium's
        # driver loses a touch between two sequences. What the program
        # showed meanwhile is recorded in the page at every display frame.
        self.assertFalse(_browser.hidden("#keys"), "no on-screen keys")
        left, top, width, height = _browser.rect("#key-space")
        hold = wh.pointer_source([
            {"type": "pointerMove", "x": int(left + width / 2), "y": int(top + height / 2),
             "duration": 0, "origin": "viewport"},
            {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 800},
            {"type": "pointerUp", "button": 0}], "touch")
        self.expect_frame(self.expected, 0, True, "on-screen-linear")
        for press, new in enumerate([1, 2, 0], start=1):
            _browser.script(_RECORD_CAPTION)
            _browser.perform([hold])
            pic = self.expect_frame(self.expected, new, True, "on-screen-press%d-%s" % (press, METHODS[new]))
            records = _browser.script("window.kitRecordStop = true; return window.kitRecord;")
            # The longest stretch of frames without the caption, in which
            # the picture stood still.
            best, start = 0.0, None
            for i, (when, refreshes, dark) in enumerate(records):
                if dark == 0 and start is not None and records[start][1] == refreshes:
                    best = max(best, when - records[start][0])
                elif dark == 0:
                    start = i
                else:
                    start = None
            self.assertGreater(best, 500, "press %d: the caption was hidden and the picture still for "
                               "only %.0f ms of the 800 ms hold" % (press, best))
            wh.save_artefact(pic, "curvelab-on-screen-%s" % METHODS[new])

    @requires("touch")
    def test_on_screen_space_key_tapped_moves_to_the_next_method(self):
        # A tap shorter than one frame still counts, as the bar's does.
        self.expect_frame(self.expected, 0, True, "tap-linear")
        _browser.click("#key-space", pointer_type="touch")
        self.expect_frame(self.expected, 1, True, "tap-cosine")

    def test_drag_moves_a_point_and_the_curve_follows(self):
        self.expect_frame(self.expected, 0, True, "before-drag")
        cases = [  # point, target y on the canvas
            (5, 300),
            (12, 560),
            (17, 0),  # the top row: height 600, the disc centred on the edge
        ]
        heights = list(self.expected["heights"])
        for index, target in cases:
            with self.subTest(point=index, target=target):
                cx, cy = 40 * index, CURVE_H - heights[index]
                # Press on the disc (2 pixels off its centre, within reach),
                # then move in steps; the frames between take the pointer's y.
                start = (cx + 2, cy)
                steps = [start] + [(cx + 2, cy + (target - cy) * k // 6) for k in range(1, 7)]
                _browser.pointer_moves(steps, button_down_at=0, release=True, pause=0.08)
                heights[index] = CURVE_H - target
                moved = _expect.curvelab(heights)
                pic = self.expect_frame(moved, 0, True, "drag-point%d" % index)
                wh.save_artefact(pic, "curvelab-dragged-point%d" % index)
                # Released: moving the pointer on leaves the point where it is.
                _browser.pointer_moves([(cx + 2, 100), (cx + 2, 120)])
                time.sleep(0.2)
                self.expect_frame(moved, 0, True, "after-release-point%d" % index, timeout=1.0)


    def drag_cases(self, make_path, pointer_type, name, cases):
        """Drags each (point, target y) with the path make_path(start,
        target) gives, then checks the point went there and stays there once
        let go, whatever the pointer does next."""
        self.expect_frame(self.expected, 0, True, name + "-before")
        heights = list(self.expected["heights"])
        for index, target in cases:
            with self.subTest(drag=name, point=index, target=target):
                cx, cy = 40 * index, CURVE_H - heights[index]
                # Pressed 2 pixels off the disc's centre, within reach.
                _browser.pointer_path(make_path((cx + 2, cy), (cx + 2, target)), pointer_type)
                heights[index] = CURVE_H - target
                moved = _expect.curvelab(heights)
                pic = self.expect_frame(moved, 0, True, "%s-point%d" % (name, index))
                wh.save_artefact(pic, "curvelab-%s-point%d" % (name, index))
                # Let go: the same pointer moving on, or tapping beside the
                # discs, leaves every point where it is.
                if pointer_type == "mouse":
                    _browser.pointer_moves([(cx + 2, 100), (cx + 2, 120)])
                else:
                    _browser.click_canvas_at(cx + 20, 100, pointer_type)
                    _browser.pointer_moves([(cx + 2, 100), (cx + 2, 120)])
                time.sleep(0.2)
                self.expect_frame(moved, 0, True, "%s-after-release-point%d" % (name, index),
                                  timeout=1.0)

    def test_fast_press_and_move_grabs_the_disc(self):
        # The press and the first move come at once, as a quick hand gives
        # them: the program must see the button down at the disc first.
        def path(start, target):
            return [start, ("pause", 0.15), ("down",), target, ("pause", 0.15), ("up",), ("pause", 0.05)]

        self.drag_cases(path, "mouse", "fast", [(3, 250), (8, 450), (14, 150), (19, 380)])

    @requires("touch")
    def test_touch_drag_moves_a_point_and_leaves_no_button_down(self):
        def path(start, target):
            steps = [start, ("down",), ("pause", 0.05)]
            for k in range(1, 7):
                steps += [(start[0], start[1] + (target[1] - start[1]) * k // 6), ("pause", 0.05)]
            return steps + [("up",), ("pause", 0.05)]

        self.drag_cases(path, "touch", "touch", [(6, 200), (11, 520)])


# ---------------------------------------------------------------- closing

class CloseQuestionSteps:
    """Asking the kit's close question through the page, answering it, and
    what must follow each answer."""

    def open_question(self, program):
        _browser.click("#close")
        _browser.wait_for("return !document.getElementById('dialog').hidden;", 5,
                          "the close button opened no dialog")
        self.assertEqual(_browser.text("#dialog-caption"), "/" + program)
        self.assertEqual(_browser.text("#dialog-text"), CLOSE_QUESTION)
        self.assertFalse(_browser.hidden("#dialog-ok"))
        self.assertFalse(_browser.hidden("#dialog-cancel"))
        self.assertEqual(self.focused(), "dialog-ok", "OK has the focus when the dialog opens")

    def focused(self):
        return _browser.script("return document.activeElement && document.activeElement.id;")

    def answer(self, how):
        if how == "click OK":
            _browser.click("#dialog-ok")
        elif how == "click Cancel":
            _browser.click("#dialog-cancel")
        elif how == "Enter":
            _browser.press_key(Keys.ENTER)
        elif how == "Escape":
            _browser.press_key(Keys.ESCAPE)
        elif how.startswith("Tab"):
            # Tab moves between the two buttons, then Enter presses the one
            # that has the focus.
            tabs = how.split()[:-1]
            for _ in tabs:
                _browser.press_key(Keys.TAB)
            self.assertEqual(self.focused(), "dialog-cancel" if len(tabs) % 2 else "dialog-ok",
                             "the focus after %s" % how)
            _browser.press_key(Keys.ENTER)
        else:
            raise ValueError(how)

    def expect_runs_on(self, program):
        self.assertTrue(_browser.hidden("#dialog"), "the dialog closed")
        before = _browser.state()
        self.assertIsNone(before["exitCode"], "the program ended instead of running on")
        if program == "curvelab":
            counter = "refreshes"
        else:
            counter = "bitmapCopies"
        _browser.wait_for("return window.kitPage[arguments[0]] > arguments[1] + 5;", 10,
                          "no frames come after Cancel", counter, before[counter])
        self.assertIsNone(_browser.state()["exitCode"])
        self.assertNotEqual(_browser.text("#status").strip(), ENDED)

    def expect_ended(self, program):
        _browser.wait_for("return window.kitPage.exitCode !== null;", 5, "the program did not end")
        state = _browser.state()
        self.assertEqual(state["exitCode"], 0)
        self.assertEqual(_browser.text("#status").strip(), ENDED)
        self.assertTrue(_browser.hidden("#dialog"))
        last, after_end = _browser.read_canvas()
        time.sleep(0.5)
        still, later = _browser.read_canvas()
        self.assertEqual(later["refreshes"], after_end["refreshes"], "refreshes after the end")
        self.assertEqual(later["bitmapCopies"], after_end["bitmapCopies"])
        self.assertEqual(still.rgba, last.rgba, "the canvas keeps the last picture")
        if program != "curvelab":
            # The pixel programs' display only ever gets whole frames; curvelab's
            # may have shown its cleared canvas last, as any refresh may.
            colours = set(still.rgba[i:i + 3] for i in range(0, len(still.rgba), 4 * 997))
            self.assertGreater(len(colours), 1, "the last picture is a frame")
        return still


class CloseQuestionTest(CloseQuestionSteps, unittest.TestCase):
    """The close button asks the kit's question; Cancel (or Escape) lets the
    program run on, OK (or Enter) ends it with exit code 0 and leaves the
    last picture on the canvas."""

    def test_cancel_then_ok(self):
        cases = [  # program, first answer (runs on), second answer (ends)
            ("curvelab", "click Cancel", "click OK"),
            ("cloudsky", "Escape", "Enter"),
            ("wavefield", "Tab Enter", "Enter"),
            ("curvelab", "Tab Enter", "Tab Tab Enter"),
            ("cloudsky", "click Cancel", "click OK"),
        ]
        for program, cancel, ok in cases:
            with self.subTest(program=program, cancel=cancel, ok=ok):
                _browser.open(page_url(program, "?time=%d" % CLOUDSKY_TIME))
                self.open_question(program)
                page = _browser.screenshot()
                wh.save_artefact(page, "%s-close-question" % program)
                self.answer(cancel)
                _browser.wait_for("return document.getElementById('dialog').hidden;", 5,
                                  "%s did not close the dialog" % cancel)
                self.expect_runs_on(program)
                self.open_question(program)
                self.answer(ok)
                pic = self.expect_ended(program)
                wh.save_artefact(pic, "%s-ended" % program)
        # Once ended, "Run again" starts the program afresh.
        self.assertFalse(_browser.hidden("#run-again"), "no Run again button after the end")
        self.assertEqual(_browser.text("#run-again").strip(), "Run again")
        _browser.click("#run-again")
        _browser.wait_for("return !!(window.kitPage && window.kitPage.ready &&"
                          " window.kitPage.exitCode === null && window.kitPage.bitmapCopies > 0);", 30,
                          "Run again did not start the program afresh")
        self.assertNotEqual(_browser.text("#status").strip(), ENDED)
        self.assertTrue(_browser.hidden("#run-again"))


# ---------------------------------------------------------------- the table of kinds

def renumbered_kinds(text):
    """kit-kinds.js with every kind moved: the numbers of each group
    shifted (the text flags to other bits) and every message renamed, so
    that a side which still spelt a kind out itself would no longer agree
    with the others."""
    import re

    def group(match):
        name, body = match.group(1), match.group(2)
        if name == "textFlag":
            body = re.sub(r"(\w+): (\d+)", lambda m: "%s: %d" % (m.group(1), int(m.group(2)) << 4), body)
        elif name == "message":
            body = re.sub(r"(\w+): '(\w+)'", lambda m: "%s: '%s-moved'" % (m.group(1), m.group(2)), body)
        else:
            body = re.sub(r"(\w+): (\d+)", lambda m: "%s: %d" % (m.group(1), int(m.group(2)) + 17), body)
        return "%s: table({%s})" % (name, body)

    moved, count = re.subn(r"(\w+): table\(\{(.*?)\}\)", group, text, flags=re.S)
    if count != 5:
        raise AssertionError("kit-kinds.js has %d groups, the test moves 5" % count)
    return moved


@contextlib.contextmanager
def served_copy_of_the_site(change):
    """Serves a copy of the site, made in a scratch folder and altered by
    change(its folder) before it is served; yields the server. The server
    stops and the copy goes when the block ends."""
    folder = tempfile.mkdtemp(prefix="web-tests-site-", dir=wh.artefact_dir())
    try:
        site = os.path.join(folder, "site")
        shutil.copytree(SITE, site)
        change(site)
        server = wh.SiteServer(site)
        try:
            yield server
        finally:
            server.close()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@unittest.skipUnless(os.path.isdir(SITE), "no local site")
class KindsTableTest(CurvelabFrames, CloseQuestionSteps, unittest.TestCase):
    """The page, the worker and the wasm take every kind from the one
    table: with all of its numbers and names moved, curvelab still shows
    its frames, takes a key, and asks and answers the close question."""

    def test_a_renumbered_table_changes_every_side_at_once(self):
        def renumber(site):
            path = os.path.join(site, "kit-kinds.js")
            with open(path, encoding="utf-8") as f:
                original = f.read()
            moved = renumbered_kinds(original)
            self.assertNotEqual(moved, original)
            with open(path, "w", encoding="utf-8") as f:
                f.write(moved)

        with served_copy_of_the_site(renumber) as server:
            _browser.open(server.url + "curvelab.html")
            self.assertIsNone(_browser.state()["failure"])
            self.expected = _expect.curvelab()
            self.expect_frame(self.expected, 0, True, "kinds-linear")
            _browser.key_down(Keys.SPACE)
            try:
                self.expect_frame(self.expected, 0, False, "kinds-held")
            finally:
                _browser.key_up(Keys.SPACE)
            self.expect_frame(self.expected, 1, True, "kinds-cosine")
            self.open_question("curvelab")
            self.answer("click Cancel")
            self.expect_runs_on("curvelab")
            self.open_question("curvelab")
            self.answer("Enter")
            self.expect_ended("curvelab")


# ---------------------------------------------------------------- cloudsky

SKY_W, SKY_H = 768, 512


def screenshot_of_a_frame():
    """A screenshot of the canvas and the page's state after it. Where the
    engine's screenshots are not of one moment (WebKitGTK's), the program
    is ended first (the close question answered OK), so that the picture
    stands still while it is taken: (Picture, state)."""
    if not _browser.atomic_screenshots:
        _browser.click("#close")
        _browser.wait_for("return !document.getElementById('dialog').hidden;", 5,
                          "the close button opened no dialog")
        _browser.click("#dialog-ok")
        _browser.wait_for("return window.kitPage.exitCode !== null;", 5, "the program did not end")
        # The dialog closed as the program ended; WebKit serves a screenshot
        # from its last paint, so two display frames are let through first,
        # or the shot may still show the dialog over the canvas.
        _browser.wait_for("return document.getElementById('dialog').hidden;", 5, "the dialog stayed open")
        _browser.script("return new Promise(done => requestAnimationFrame("
                        "() => requestAnimationFrame(() => done(true))));")
    shot = _browser.screenshot_canvas()
    return shot, _browser.state()


class CloudskyTest(unittest.TestCase):
    def expect_frames_of_its_seed(self, url, name):
        """Opens cloudsky's page at url; its picture, then another 0.5 s
        later, must be frames of its seed in order. Returns the later
        frame's number."""
        _browser.open(url)
        early, early_state = _browser.read_canvas()
        time.sleep(0.5)
        later, later_state = _browser.read_canvas()
        wh.save_artefact(later, name + "-frame")
        self.assertEqual((early.width, early.height), (SKY_W, SKY_H))
        self.assertIsNone(_browser.state()["failure"])

        def frames(first, last):
            return _expect.cloudsky_frames(CLOUDSKY_TIME, first, last)

        # The picture shown is one of the frames copied so far.
        early_frame = wh.find_frame(frames, 1, early_state["bitmapCopies"],
                                    lambda f: f == early.rgba)
        if early_frame is None:
            self.fail("the early picture is none of frames 1..%d of seed %d; see %s"
                      % (early_state["bitmapCopies"], CLOUDSKY_TIME,
                         wh.save_artefact(early, name + "-early-mismatch")))
        later_frame = wh.find_frame(frames, early_frame + 1, later_state["bitmapCopies"],
                                    lambda f: f == later.rgba)
        if later_frame is None:
            self.fail("the picture 0.5 s later is none of frames %d..%d; see %s"
                      % (early_frame + 1, later_state["bitmapCopies"],
                         wh.save_artefact(later, name + "-later-mismatch")))
        print("\n  %s: frame %d of %d copied, 0.5 s later frame %d of %d"
              % (name, early_frame, early_state["bitmapCopies"], later_frame, later_state["bitmapCopies"]),
              file=sys.stderr)
        return later_frame

    def test_shows_the_frames_of_its_seed_in_order(self):
        # Band workers compute the frames' rows where the browser has more
        # than one core; the first frames may come from the program's worker
        # alone, while they start.
        later_frame = self.expect_frames_of_its_seed(
            page_url("cloudsky", "?time=%d" % CLOUDSKY_TIME), "cloudsky")

        def frames(first, last):
            return _expect.cloudsky_frames(CLOUDSKY_TIME, first, last)

        # The screenshot, taken after, is a frame at least as late.
        shot, shot_state = screenshot_of_a_frame()
        shot_frame = wh.find_frame(frames, later_frame, shot_state["bitmapCopies"],
                                    lambda f: f == shot.rgba)
        if shot_frame is None:
            self.fail("the element's screenshot is none of frames %d..%d; see %s"
                      % (later_frame, shot_state["bitmapCopies"],
                         wh.save_artefact(shot, "cloudsky-screenshot-mismatch")))
        wh.save_artefact(shot, "cloudsky-screenshot")

    @unittest.skipUnless(os.path.isdir(SITE), "no local site")
    def test_without_its_band_workers_it_shows_the_same_frames(self):
        # Band workers that cannot start (their script or wasm, or the
        # pool's script, missing), and one that fails after some frames:
        # the program's worker computes the frames itself from then on,
        # with the same draws.
        for case, change in band_failures("cloudsky"):
            with self.subTest(case=case):
                with served_copy_of_the_site(change) as server:
                    self.expect_frames_of_its_seed(
                        server.url + "cloudsky.html?time=%d" % CLOUDSKY_TIME, "cloudsky-" + case.replace(" ", "-"))

    def test_frame_buffer_bytes_give_the_canvas(self):
        # The tool's frame buffer bytes (BGR, bottom row first) and its canvas
        # form describe the same picture; the canvas form is what the tests
        # compare, so the two must agree.
        rgba = _expect.cloudsky_frames(CLOUDSKY_TIME, 2, 2)[0]
        bgr = _expect.cloudsky_bgr_frames(CLOUDSKY_TIME, 2, 2)[0]
        row = 3 * SKY_W
        for y in (0, 100, SKY_H - 1):
            stored = bgr[(SKY_H - 1 - y) * row:(SKY_H - y) * row]
            shown = rgba[4 * SKY_W * y:4 * SKY_W * (y + 1)]
            self.assertEqual(stored[2::3], shown[0::4])
            self.assertEqual(stored[1::3], shown[1::4])
            self.assertEqual(stored[0::3], shown[2::4])
        self.assertEqual(set(rgba[3::4]), {255})


# ---------------------------------------------------------------- wavefield

FIELD_W, FIELD_H = 800, 600
# The frame-rate text "FPS : %i" stands in this corner.
TEXT_RIGHT, TEXT_BOTTOM = 160, 32


def field_compared(x, y):
    if x < TEXT_RIGHT and y < TEXT_BOTTOM:
        return False
    return not (x == 0 and y == FIELD_H - 1)  # pixel 0 gets no sample


def compared_mask():
    return [field_compared(i % FIELD_W, i // FIELD_W) for i in range(FIELD_W * FIELD_H)]


def blue_outside_text(blue, mask):
    return bytes(b for b, m in zip(blue, mask) if m)


def wavefield_frames(first, last):
    return _expect.wavefield_frames(WAVEFIELD_TIME, first, last)


class WavefieldTest(unittest.TestCase):
    def expect_a_frame_of_its_seed(self, url, name, settle):
        """Opens wavefield's page at url; after settle seconds its blue
        bytes (outside the text's corner) must be a frame of its seed, and
        0.3 s later a later frame. Returns the first picture, the mask of
        the bytes compared and the first picture's frame number."""
        _browser.open(url)
        time.sleep(settle)
        mask = compared_mask()
        found = []
        for first in (1, None):
            pic, state = _browser.read_canvas()
            self.assertEqual((pic.width, pic.height), (FIELD_W, FIELD_H))
            self.assertIsNone(_browser.state()["failure"])
            shown = blue_outside_text(pic.channel(2), mask)
            first = first or found[0][1] + 1
            frame = wh.find_frame(wavefield_frames, first, state["bitmapCopies"],
                                  lambda f: blue_outside_text(f, mask) == shown)
            if frame is None:
                self.fail("the blue bytes are none of frames %d..%d of seed %d; see %s"
                          % (first, state["bitmapCopies"], WAVEFIELD_TIME,
                             wh.save_artefact(pic, name + "-mismatch")))
            found.append((pic, frame, state["bitmapCopies"]))
            time.sleep(0.3)
        wh.save_artefact(found[0][0], name + "-frame")
        print("\n  %s: frame %d of %d copied, 0.3 s later frame %d of %d"
              % (name, found[0][1], found[0][2], found[1][1], found[1][2]), file=sys.stderr)
        return found[0][0], mask, found[0][1]

    def test_blue_bytes_are_a_frame_of_its_seed_and_the_rate_is_shown(self):
        # After a second the band workers compute the frames (where the
        # browser has more than one core: see the test below).
        pic, mask, frame = self.expect_a_frame_of_its_seed(
            page_url("wavefield", "?time=%d" % WAVEFIELD_TIME), "wavefield", 1.0)
        # The element's screenshot, taken after, shows a frame at least as late.
        shot, shot_state = screenshot_of_a_frame()
        shot_blue = blue_outside_text(shot.channel(2), mask)
        shot_frame = wh.find_frame(wavefield_frames, frame, shot_state["bitmapCopies"],
                                    lambda f: blue_outside_text(f, mask) == shot_blue)
        if shot_frame is None:
            self.fail("the element's screenshot is none of frames %d..%d; see %s"
                      % (frame, shot_state["bitmapCopies"],
                         wh.save_artefact(shot, "wavefield-screenshot-mismatch")))

        # "FPS : %i" in white over the field: bright red and green, which the
        # field (blue bytes only) never writes, only in the text corner. The
        # band below and right of the corner is searched too; the rows near
        # the bottom are left out, since the red and green bytes there are the
        # frame buffer's uncleared storage.
        text = [(x, y) for y in range(100) for x in range(FIELD_W)
                if pic.pixel(x, y)[0] > 200 and pic.pixel(x, y)[1] > 200]
        self.assertGreater(len(text), 40, "no frame-rate text")
        outside = [p for p in text if not (p[0] < TEXT_RIGHT and p[1] < TEXT_BOTTOM)]
        self.assertEqual(outside[:5], [], "text pixels outside the corner")
        self.assertIn(WHITE, [pic.pixel(x, y) for x, y in text], "the text is white")

    @unittest.skipUnless(os.path.isdir(SITE), "no local site")
    def test_its_band_workers_compute_the_pictures_shown(self):
        # Band workers whose rows are spoiled (every byte 0x7B) on their way
        # back: within a few seconds the canvas shows them, so the rows the
        # band workers compute are the ones on the canvas.
        if _browser.script("return navigator.hardwareConcurrency || 1;") < 2:
            self.skipTest("one processor: no band workers")
        spoil = ("if (!self.spoiled) { self.spoiled = true; const post = self.postMessage;"
                 " self.postMessage = function (m, moved) { if (m.kind === 'band') new Uint8Array(m.rows).fill(0x7B);"
                 " return post.call(self, m, moved); }; }")
        mask = compared_mask()
        spoiled = bytes([0x7B]) * sum(mask)
        with served_copy_of_the_site(band_workers_changed("wavefield", spoil)) as server:
            _browser.open(server.url + "wavefield.html?time=%d" % WAVEFIELD_TIME)

            def shows_spoiled_rows():
                pic, _ = _browser.read_canvas()
                return blue_outside_text(pic.channel(2), mask) == spoiled, pic
            ok, pic = poll(shows_spoiled_rows, 5, 0.1)
            if not ok:
                self.fail("no picture of the spoiled band rows within 5 s; see %s"
                          % wh.save_artefact(pic, "wavefield-spoiled-bands"))

    @unittest.skipUnless(os.path.isdir(SITE), "no local site")
    def test_without_its_band_workers_it_shows_the_same_frames(self):
        # Band workers that cannot start, and one that fails after some
        # frames: the program's worker computes the frames itself.
        for case, change in band_failures("wavefield"):
            with self.subTest(case=case):
                with served_copy_of_the_site(change) as server:
                    self.expect_a_frame_of_its_seed(server.url + "wavefield.html?time=%d" % WAVEFIELD_TIME,
                                                    "wavefield-" + case.replace(" ", "-"), 1.0)


# ---------------------------------------------------------------- save picture

# Watches the page as a person with the browser's tools open would: at each
# press of Save picture or F12 it reads the display canvas before the
# page's glue sees the press (a listener on the document's capture phase
# runs first), and it notes each download link the glue follows, with its
# file name. Nothing of the page is changed.
_WATCH_SAVES = """
window.kitAtPress = [];
window.kitDownloads = [];
function canvasBytes() {
    const c = document.getElementById('canvas');
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
}
document.addEventListener('click', function (e) {
    const t = e.target;
    if (t && t.id === 'save') window.kitAtPress.push(canvasBytes());
    if (t instanceof HTMLAnchorElement && t.hasAttribute('download'))
        window.kitDownloads.push({name: t.download, href: t.href});
}, true);
document.addEventListener('keydown', function (e) {
    if (e.key === 'F12' && !e.repeat) window.kitAtPress.push(canvasBytes());
}, true);
return true;
"""

_FETCH_BYTES = """
return fetch(arguments[0]).then(r => r.arrayBuffer()).then(buffer => {
    const bytes = new Uint8Array(buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
});
"""


class SavePictureTest(unittest.TestCase):
    """Save picture and F12 download <program>-<n>.png, n counting within
    the page's life, whose pixels are the display canvas's at the press,
    bit for bit, while the picture moves on."""

    def test_the_saved_files_hold_the_canvas_at_each_press(self):
        import base64
        cases = [  # program, the presses
            ("curvelab", ["button", "F12"]),
            ("cloudsky", ["F12", "button", "button"]),
            ("wavefield", ["button"]),
        ]
        folder = None
        if _browser.supports("downloads"):
            folder = tempfile.mkdtemp(prefix="web-tests-downloads-", dir=wh.artefact_dir())
        try:
            for program, presses in cases:
                with self.subTest(program=program):
                    _browser.open(page_url(program, "?time=%d" % CLOUDSKY_TIME))
                    if folder:
                        _browser.allow_downloads(folder)
                    self.assertEqual(_browser.text("#save").strip(), "Save picture")
                    _browser.script(_WATCH_SAVES)
                    for n, press in enumerate(presses, start=1):
                        if press == "button":
                            _browser.click("#save")
                        else:
                            _browser.press_key(Keys.F12)
                        _browser.wait_for("return window.kitDownloads.length >= arguments[0];", 5,
                                          "press %d (%s) downloaded nothing" % (n, press), n)
                        time.sleep(0.1)  # the picture moves on between presses
                    at_press = _browser.script("return window.kitAtPress;")
                    downloads = _browser.script("return window.kitDownloads;")
                    self.assertEqual(len(at_press), len(presses), "one read at each press")
                    self.assertEqual([d["name"] for d in downloads],
                                     ["%s-%d.png" % (program, n) for n in range(1, len(presses) + 1)])
                    self.assertEqual(_browser.state()["saved"], len(presses))
                    width, height = next((w, h) for p, _, w, h in PROGRAMS if p == program)
                    for n, (read, download) in enumerate(zip(at_press, downloads), start=1):
                        saved = wh.decode_png(base64.b64decode(_browser.script(_FETCH_BYTES, download["href"])))
                        shown = wh.Picture(width, height, base64.b64decode(read))
                        self.assertEqual((saved.width, saved.height), (width, height))
                        if saved.rgba != shown.rgba:
                            self.fail("%s: the saved picture differs from the canvas at the press; see %s and %s"
                                      % (download["name"], wh.save_artefact(saved, "saved-" + download["name"]),
                                         wh.save_artefact(shown, "shown-" + download["name"])))
                    if program != "curvelab" and len(at_press) > 1:
                        self.assertNotEqual(at_press[0], at_press[-1], "the picture moved between presses")
                    if folder:
                        for n, download in enumerate(downloads, start=1):
                            path = os.path.join(folder, download["name"])
                            ok, _ = poll(lambda: (os.path.isfile(path), None), 5)
                            self.assertTrue(ok, "no %s in the download folder" % download["name"])
                            with open(path, "rb") as f:
                                on_disk = wh.decode_png(f.read())
                            self.assertEqual(on_disk.rgba, base64.b64decode(at_press[n - 1]),
                                             "%s on disk" % download["name"])
                        for name in os.listdir(folder):
                            os.unlink(os.path.join(folder, name))
        finally:
            if folder:
                shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------- failures

FILE_LINE = "This page was opened as a file"


class FailureTest(unittest.TestCase):
    """A page that cannot run its program says why in one line of the
    status bar within 2 s."""

    def expect_line(self, starts, names):
        line = _browser.wait_for(
            "const s = document.getElementById('status').textContent.trim();"
            "return s.startsWith(arguments[0]) ? s : null;", 2.0,
            "no line starting %r in the status bar within 2 s" % starts, starts)
        self.assertNotIn("\n", line, "one line")
        self.assertIn(names, line)
        self.assertEqual(_browser.state().get("failure"), line)
        return line

    @unittest.skipUnless(os.path.isfile(os.path.join(SITE, "curvelab.html")), "no local site")
    def test_a_page_opened_as_a_file_says_to_serve_its_folder(self):
        _browser.navigate("file://" + os.path.abspath(os.path.join(SITE, "curvelab.html")))
        self.expect_line(FILE_LINE, "tools/web.sh")
        self.assertTrue(_browser.hidden("#run-again"), "running again cannot help a file page")

    @unittest.skipUnless(os.path.isdir(SITE), "no local site")
    def test_a_missing_program_file_is_reported_and_can_be_tried_again(self):
        # The program's wasm, its script, the worker's own script and every
        # part of the page's and the worker's glue: each is fetched by
        # another party (the worker's fetch, its importScripts, the page's
        # new Worker, the page's script tags), and each failure must still
        # be named.
        for missing in ("cloudsky.wasm", "cloudsky.js", "kit-worker.js", "kit-kinds.js") + GLUE_PARTS:
            with self.subTest(missing=missing):
                folder = tempfile.mkdtemp(prefix="web-tests-site-", dir=wh.artefact_dir())
                try:
                    site = os.path.join(folder, "site")
                    shutil.copytree(SITE, site)
                    os.unlink(os.path.join(site, missing))
                    server = wh.SiteServer(site)
                    try:
                        _browser.navigate(server.url + "cloudsky.html")
                        self.expect_line("The program cannot start", missing)
                        self.assertFalse(_browser.hidden("#run-again"))
                    finally:
                        server.close()
                finally:
                    shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------- one release, offline

MARK = re.compile(r"\?v=([0-9a-f]{16})$")
_SERVICE_WORKER_READY = """
return navigator.serviceWorker.ready.then(r => !!r.active && !!navigator.serviceWorker.controller);
"""


def site_pages():
    return ["index.html"] + [program + ".html" for program, _, _, _ in PROGRAMS]


@unittest.skipUnless(os.path.isdir(SITE), "no local site")
class ReleaseTest(unittest.TestCase):
    """Every file a page loads carries the release's mark, so one load never
    mixes two releases; a service worker keeps the release for use
    offline and takes a new release on the next load."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="web-tests-site-", dir=wh.artefact_dir())
        self.server = None

    def tearDown(self):
        _browser.navigate("about:blank")
        if self.server:
            self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def serve_copy(self, name="site"):
        site = os.path.join(self.folder, name)
        shutil.copytree(SITE, site)
        return site

    def wait_for_the_service_worker(self):
        _browser.wait_for(_SERVICE_WORKER_READY, 30, "no service worker came to control the page")

    def expect_runs(self, page):
        if page == "index.html":
            _browser.wait_for("return document.querySelectorAll('.kit-program').length === 3;", 10,
                              "the index did not show its programs")
            return
        _browser.wait_for("return !!(window.kitPage && window.kitPage.ready);", 30,
                          "%s never showed a picture" % page)
        state = _browser.state()
        self.assertIsNone(state["failure"], page)
        counter = "refreshes" if page == "curvelab.html" else "bitmapCopies"
        _browser.wait_for("return window.kitPage[arguments[0]] > arguments[1] + 3;", 10,
                          "%s shows no new frames" % page, counter, state[counter])

    def test_every_file_a_page_loads_carries_one_release_mark(self):
        self.server = wh.SiteServer(self.serve_copy())
        for page in site_pages():
            _browser.navigate(self.server.url + page)
            self.expect_runs(page)
        marks, unmarked, names = set(), [], set()
        for path in list(self.server.requests):
            name = path.split("?")[0].lstrip("/")
            if name in ("", "service-worker.js") or name.endswith(".html"):
                continue  # the pages and the service worker keep their names
            found = MARK.search(path)
            if found:
                marks.add(found.group(1))
                names.add(name)
            else:
                unmarked.append(path)
        self.assertEqual(unmarked, [], "files loaded without the release's mark")
        self.assertEqual(len(marks), 1, "one mark for the whole release: %s" % sorted(marks))
        for program, _, _, _ in PROGRAMS:
            for name in (program + ".js", program + ".wasm"):
                self.assertIn(name, names)
        for name in ("kit-worker.js", "kit-kinds.js", "kit-web.js", "kit-web.css") + GLUE_PARTS:
            self.assertIn(name, names)
        with open(os.path.join(SITE, "service-worker.js"), encoding="utf-8") as f:
            self.assertIn("-%s'" % marks.pop(), f.read(), "the cache is named by the release's mark")

    @only_in("chromium", "firefox")
    def test_every_page_runs_offline_after_one_load_under_a_sub_path(self):
        # The site in a folder of a larger one, as on a school's server.
        self.serve_copy(os.path.join("school", "demos", "noise"))
        with open(os.path.join(self.folder, "index.html"), "w", encoding="utf-8") as f:
            f.write("<!DOCTYPE html><title>the school's own page</title>")
        self.server = wh.SiteServer(self.folder)
        url = self.server.url + "school/demos/noise/"
        _browser.navigate(url + "curvelab.html")
        self.wait_for_the_service_worker()
        scope = _browser.script("return navigator.serviceWorker.ready.then(r => r.scope);")
        self.assertEqual(scope, url, "the service worker keeps to the site's folder")
        for page in site_pages():
            _browser.navigate(url + page)
            self.expect_runs(page)
        self.server.close()
        self.server = None
        for page in site_pages():
            with self.subTest(page=page):
                _browser.navigate(url + page + ("?time=%d" % CLOUDSKY_TIME if page != "index.html" else ""))
                self.expect_runs(page)
        _browser.navigate(url)
        self.expect_runs("index.html")

    @only_in("chromium", "firefox")
    def test_a_new_release_is_taken_on_the_next_load(self):
        old = self.serve_copy("old")
        new = self.serve_copy("new")
        # The next release: other pages and a service worker with another
        # cache name, as a new version gives them.
        footer = _footer_of(old)
        for page in site_pages():
            path = os.path.join(new, page)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(text.replace(footer, footer + "-next"))
        worker = os.path.join(new, "service-worker.js")
        with open(worker, encoding="utf-8") as f:
            text = f.read()
        old_cache = re.search(r"const CACHE = '([^']+)'", text).group(1)
        with open(worker, "w", encoding="utf-8") as f:
            f.write(text.replace(old_cache, old_cache + "-next"))
        self.server = wh.SiteServer(old)
        page = self.server.url + "cloudsky.html"
        _browser.navigate(page)
        self.wait_for_the_service_worker()
        self.server.serve(new)
        _browser.navigate(page)
        self.expect_runs("cloudsky.html")
        self.assertEqual(_browser.text(".kit-footer"), footer, "this load is wholly the old release")
        _browser.wait_for("return caches.keys().then(k => k.length === 1 && k[0] === arguments[0]);", 30,
                          "the new release's cache did not take the old one's place", old_cache + "-next")
        _browser.navigate(page)
        self.expect_runs("cloudsky.html")
        self.assertEqual(_browser.text(".kit-footer"), footer + "-next", "the next load is the new release")

    @only_in("chromium")
    def test_chromium_finds_every_page_installable(self):
        self.server = wh.SiteServer(self.serve_copy())
        for page in site_pages():
            with self.subTest(page=page):
                _browser.navigate(self.server.url + page)
                self.wait_for_the_service_worker()
                errors, manifest_errors, manifest_url = _browser.installability_errors()
                self.assertTrue(manifest_url.endswith(".webmanifest?v=" + manifest_url[-16:]), manifest_url)
                self.assertEqual(manifest_errors, [])
                self.assertEqual(errors, [])


def _footer_of(site):
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        return re.search(r'<footer class="kit-footer">([^<]+)</footer>', f.read()).group(1)


# ---------------------------------------------------------------- presentation

# Floors well under the display's 60 Hz that a page presenting at its
# display frames keeps even on a busy machine, and that a broken path does
# not: a chain of turns that starves the browser's rendering gets some 13
# display frames a second while computing well over 60 frames. The figures
# themselves are the benchmark's (tests/web/measure_fps.py).
DISPLAY_FRAMES_FLOOR = 20  # display frames (rAF callbacks) a second
PICTURES_SHARE = 0.8       # new pictures per display frame, where frames are computed faster


class PresentationTest(unittest.TestCase):
    def rates(self, seconds=2.0):
        """Display frames, new pictures and computed frames per second over
        the given time, from the page's counters."""
        m = _browser.script("""
            const page = window.kitPage, seconds = arguments[0];
            const r0 = page.rafCallbacks, p0 = page.presented, c0 = page.bitmapCopies;
            const t0 = performance.now();
            return new Promise(done => setTimeout(() => {
                const ms = performance.now() - t0;
                done([(page.rafCallbacks - r0) * 1000 / ms, (page.presented - p0) * 1000 / ms,
                      (page.bitmapCopies - c0) * 1000 / ms]);
            }, seconds * 1000));""", seconds)
        return m

    def test_pictures_come_at_the_display_frames(self):
        for program, query in (("cloudsky", "?time=%d" % CLOUDSKY_TIME),
                               ("wavefield", "?time=%d" % WAVEFIELD_TIME)):
            with self.subTest(program=program):
                _browser.open(page_url(program, query))
                time.sleep(0.5)
                # Up to three tries of 2 s: a busy machine may take an
                # engine's display frames for a moment, not for 6 s.
                problems = None
                for _ in range(3):
                    frames, pictures, computed = self.rates()
                    print("\n  %s: %.0f display frames, %.0f pictures, %.0f computed a second"
                          % (program, frames, pictures, computed), file=sys.stderr)
                    problems = []
                    if frames < DISPLAY_FRAMES_FLOOR:
                        problems.append("%.0f display frames a second" % frames)
                    if pictures < PICTURES_SHARE * min(frames, computed):
                        problems.append("%.0f new pictures a second of %.0f display frames and "
                                        "%.0f computed" % (pictures, frames, computed))
                    if pictures > frames + 1:
                        problems.append("%.0f pictures a second, more than the %.0f display frames"
                                        % (pictures, frames))
                    if not problems:
                        break
                self.assertEqual(problems, [])

    @requires("hide")
    def test_a_hidden_page_holds_the_program_and_resumes_it(self):
        _browser.open(page_url("wavefield", "?time=%d" % WAVEFIELD_TIME))
        time.sleep(0.3)
        _browser.hide()
        try:
            self.assertEqual(_browser.visibility(), "hidden")
            _browser.wait_for("return window.kitPage.paused === true;", 3,
                              "the program is not held while the page is hidden")
            held = _browser.state()
            time.sleep(1.0)
            still = _browser.state()
            self.assertEqual(still["bitmapCopies"], held["bitmapCopies"], "frames computed while hidden")
            self.assertTrue(still["paused"])
        finally:
            _browser.show()
        self.assertEqual(_browser.visibility(), "visible")
        _browser.wait_for("return window.kitPage.paused === false && "
                          "window.kitPage.bitmapCopies > arguments[0] + 5;", 5,
                          "the program did not resume once shown", held["bitmapCopies"])
        # It goes on where it was: the picture is a frame of the same seed,
        # later than the held one.
        pic, state = _browser.read_canvas()
        mask = compared_mask()
        shown = blue_outside_text(pic.channel(2), mask)
        frame = wh.find_frame(lambda a, b: _expect.wavefield_frames(WAVEFIELD_TIME, a, b),
                              held["bitmapCopies"] + 1, state["bitmapCopies"],
                              lambda f: blue_outside_text(f, mask) == shown)
        if frame is None:
            self.fail("after resuming the picture is none of frames %d..%d; see %s"
                      % (held["bitmapCopies"] + 1, state["bitmapCopies"],
                         wh.save_artefact(pic, "wavefield-resumed-mismatch")))


# ---------------------------------------------------------------- layout

PHONE = (390, 844)


def disc_centre(pic, index):
    """The vertical centre of curvelab's disc `index` on the canvas: the
    middle of its magenta pixels in its column."""
    rows = [y for y in range(CURVE_H) if pic.pixel(40 * index, y) == MAGENTA]
    if not rows:
        return None
    return (rows[0] + rows[-1]) / 2.0


@only_in("chromium")
class LayoutTest(unittest.TestCase):
    """The canvas keeps the program's pixel size on every screen; it is
    shown scaled down to a narrow viewport and as crisp blocks at a
    device-pixel ratio of 2, and the pointer lands where it is shown."""

    def tearDown(self):
        _browser.navigate("about:blank")  # the next case's page gets the usual viewport

    def geometry(self):
        return _browser.script("""
            const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
            const x = document.getElementById('close').getBoundingClientRect();
            return {width: c.width, height: c.height, shownWidth: r.width, shownHeight: r.height,
                    rendering: getComputedStyle(c).imageRendering, closeRight: x.right,
                    closeLeft: x.left, pageWidth: document.documentElement.scrollWidth,
                    viewport: innerWidth};""")

    def drag_lands(self, index, css_y, opened=False):
        """Drags point `index` to the viewport row css_y; returns (where
        its disc now stands, the canvas row css_y stands for). Opens the
        page first unless it is open already."""
        if not opened:
            _browser.open(page_url("curvelab"), viewport=self.viewport, dpr=self.dpr)
        expected = _expect.curvelab()
        left, top, width, height = _browser.rect("#canvas")
        scale = height / CURVE_H
        cx, cy = 40 * index, CURVE_H - expected["heights"][index]
        x = int(left + (cx + 2.5) * scale)
        start = int(top + (cy + 0.5) * scale)
        moves = [{"type": "pointerMove", "x": x, "y": start, "duration": 0, "origin": "viewport"},
                 {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 80}]
        for k in range(1, 5):
            moves += [{"type": "pointerMove", "x": x, "y": start + (css_y - start) * k // 4,
                       "duration": 0, "origin": "viewport"}, {"type": "pause", "duration": 80}]
        moves += [{"type": "pointerUp", "button": 0}, {"type": "pause", "duration": 80}]
        _browser.perform([wh.pointer_source(moves)])
        target = (css_y - top) / scale

        def check():
            pic, _ = _browser.read_canvas()
            centre = disc_centre(pic, index)
            return centre is not None and abs(centre - target) <= 1.0, (pic, centre)

        ok, (pic, centre) = poll(check, 3.0)
        wh.save_artefact(pic, "curvelab-layout-%dx%d-dpr%d%s"
                         % (self.viewport + (self.dpr, "-opened" if opened else "")))
        return centre, target

    def test_narrow_viewport_shows_the_window_scaled_to_fit(self):
        self.viewport, self.dpr = PHONE, 1
        for program, _, width, height in PROGRAMS:
            with self.subTest(program=program):
                _browser.open(page_url(program), viewport=PHONE)
                g = self.geometry()
                self.assertEqual((g["width"], g["height"]), (width, height), "the pixel buffer")
                self.assertLessEqual(g["shownWidth"], PHONE[0])
                self.assertGreater(g["shownWidth"], PHONE[0] * 0.75, "the canvas fills the width")
                self.assertAlmostEqual(g["shownHeight"] / g["shownWidth"], height / width, places=2)
                self.assertLessEqual(g["closeRight"], PHONE[0], "the close button is in view")
                self.assertGreaterEqual(g["closeLeft"], 0)
                self.assertLessEqual(g["pageWidth"], PHONE[0], "the page scrolls sideways")
                page = _browser.screenshot()
                wh.save_artefact(page, "%s-phone" % program)
        centre, target = self.drag_lands(7, 300)
        self.assertIsNotNone(centre, "disc 7 not found")
        self.assertLessEqual(abs(centre - target), 1.0,
                             "the point landed at row %.1f, the pointer stood for %.1f" % (centre, target))

    def test_device_pixel_ratio_2_shows_crisp_blocks(self):
        self.viewport, self.dpr = (1280, 1000), 2
        _browser.open(page_url("curvelab"), viewport=self.viewport, dpr=2)
        g = self.geometry()
        self.assertEqual((g["width"], g["height"]), (CURVE_W, CURVE_H))
        self.assertEqual((g["shownWidth"], g["shownHeight"]), (CURVE_W, CURVE_H))
        self.assertEqual(g["rendering"], "pixelated")
        # Every program pixel is a 2 x 2 block of its own colour on screen.
        pic, _ = _browser.read_canvas()
        shot = _browser.screenshot_canvas()
        self.assertEqual((shot.width, shot.height), (2 * CURVE_W, 2 * CURVE_H))
        wrong = [(x, y) for y in range(0, CURVE_H, 7) for x in range(0, CURVE_W, 3)
                 if any(shot.pixel(2 * x + dx, 2 * y + dy) != pic.pixel(x, y)
                        for dx in (0, 1) for dy in (0, 1))]
        if wrong:
            self.fail("%d sampled pixels are no crisp block, first at %s; see %s"
                      % (len(wrong), wrong[0], wh.save_artefact(shot, "curvelab-dpr2")))
        centre, target = self.drag_lands(9, 400)
        self.assertIsNotNone(centre, "disc 9 not found")
        self.assertLessEqual(abs(centre - target), 1.0,
                             "the point landed at row %.1f, the pointer stood for %.1f" % (centre, target))


class ViewportFitTest(unittest.TestCase):
    """The window fits the viewport in width and height, with its title
    bar, keys and status line in view, at laptop and phone sizes."""

    def tearDown(self):
        _browser.navigate("about:blank")  # the next case's page gets the usual viewport

    def frame_geometry(self):
        return _browser.script("""
            const box = s => { const e = document.querySelector(s); if (!e) return null;
                               const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
            const c = document.getElementById('canvas'), body = getComputedStyle(document.body);
            const keys = document.getElementById('keys');
            return {frame: box('#window'), canvas: box('#canvas'), title: box('#title'),
                    close: box('#close'), status: box('#status'), save: box('#save'),
                    keys: keys ? box('#keys') : null, width: c.width, height: c.height,
                    viewport: [document.documentElement.clientWidth, document.documentElement.clientHeight],
                    padding: parseFloat(body.paddingRight), scrollY: window.scrollY,
                    rendering: getComputedStyle(c).imageRendering, dpr: devicePixelRatio,
                    page: Object.assign({}, window.kitPage)};""")

    def expect_fitted(self, g, name):
        """The whole window in view, the picture's aspect kept, and the
        picture as large as the room allows (up to its full size)."""
        vw, vh = g["viewport"]
        parts = ["frame", "title", "close", "status", "save"] + (["keys"] if g["keys"] else [])
        for part in parts:
            self.assertIsNotNone(g[part], "%s: the page has no %s" % (name, part))
            left, top, right, bottom = g[part]
            self.assertTrue(left >= -0.5 and top >= -0.5 and right <= vw + 0.5 and bottom <= vh + 0.5,
                            "%s: the %s at %s is not within the %dx%d viewport" % (name, part, g[part], vw, vh))
        left, top, right, bottom = g["canvas"]
        shown_w, shown_h = right - left, bottom - top
        self.assertAlmostEqual(shown_h / shown_w, g["height"] / g["width"], delta=1.5 / shown_w,
                               msg="%s: the aspect ratio" % name)
        full = g["width"] * (math.floor(g["dpr"]) / g["dpr"] if g["dpr"] >= 2 else 1)
        room_w = vw - g["frame"][2] - g["padding"]
        room_h = vh - g["frame"][3]
        self.assertTrue(shown_w >= full - 1 or room_w <= g["padding"] + 2 or room_h <= g["padding"] + 2,
                        "%s: a %.0f-wide picture leaves %.0f px to the right and %.0f below"
                        % (name, shown_w, room_w, room_h))
        return shown_w, shown_h

    def test_the_window_fits_the_viewport_in_width_and_height(self):
        cases = [  # viewport, whether the window fits below the page's header
            ((1366, 768), True),
            ((1280, 720), True),
            ((390, 844), True),
            ((844, 390), False),
        ]
        for viewport, below_header in cases:
            for program, _, width, height in PROGRAMS:
                with self.subTest(viewport=viewport, program=program):
                    _browser.open(page_url(program), viewport=viewport)
                    time.sleep(0.1)  # a scroll to the window comes at the next display frame
                    g = self.frame_geometry()
                    self.assertEqual((g["width"], g["height"]), (width, height), "the pixel buffer")
                    self.expect_fitted(g, "%dx%d %s" % (viewport + (program,)))
                    if below_header:
                        self.assertEqual(g["scrollY"], 0, "the page had to scroll to show the window")
                    wh.save_artefact(_browser.screenshot(), "%s-%dx%d" % ((program,) + viewport))
        # The pointer lands where it is shown at a size no whole ratio gives.
        self.viewport, self.dpr = (1280, 720), 1
        centre, target = LayoutTest.drag_lands(self, 7, 300)
        self.assertIsNotNone(centre, "disc 7 not found")
        self.assertLessEqual(abs(centre - target), 1.0,
                             "the point landed at row %.1f, the pointer stood for %.1f" % (centre, target))


class FullscreenCases(CloseQuestionSteps):
    """The full-screen button puts the window's frame in full screen with
    the picture as large as the fitting rule makes it, as crisp blocks at a
    whole ratio; the pointer still lands where it is shown; Escape leaves
    full screen, and with the close question open it also answers Cancel."""

    # The whole ratio the picture must have at each device-pixel ratio,
    # where the screen's size is known (not where it is the browser's own).
    whole_ratios = {}

    def tearDown(self):
        _browser.script("if (document.fullscreenElement) document.exitFullscreen(); return true;")
        _browser.navigate("about:blank")

    def enter(self):
        if _browser.hidden("#fullscreen"):
            self.skipTest("%s gives the page no full screen" % ENGINE)
        _browser.click("#fullscreen")
        _browser.wait_for("return window.kitPage.fullscreen && document.fullscreenElement ===" 
                          " document.getElementById('window');", 5, "the frame did not go full screen")
        _browser.script("return new Promise(done => requestAnimationFrame(() => requestAnimationFrame("
                        "() => done(true))));")

    def expect_fitted_in_full_screen(self, name):
        g = _browser.script("""
            const box = s => { const r = document.querySelector(s).getBoundingClientRect();
                               return [r.left, r.top, r.right, r.bottom]; };
            const c = document.getElementById('canvas');
            return {frame: box('#window'), room: box('.kit-canvas-box'), canvas: box('#canvas'),
                    close: box('#close'), width: c.width, height: c.height, dpr: devicePixelRatio,
                    screen: [innerWidth, innerHeight], rendering: getComputedStyle(c).imageRendering,
                    whole: window.kitPage.wholeRatio, label: document.getElementById('fullscreen').textContent};""")
        vw, vh = g["screen"]
        self.assertEqual([round(v) for v in g["frame"]], [0, 0, vw, vh], "%s: the frame fills the screen" % name)
        left, top, right, bottom = g["canvas"]
        rl, rt, rr, rb = g["room"]
        self.assertTrue(left >= rl - 0.5 and top >= rt - 0.5 and right <= rr + 0.5 and bottom <= rb + 0.5,
                        "%s: the picture %s leaves its room %s" % (name, g["canvas"], g["room"]))
        shown_w, shown_h = right - left, bottom - top
        d = 1.0 / g["dpr"] + 0.01
        self.assertTrue(shown_w >= rr - rl - d or shown_h >= rb - rt - d,
                        "%s: a %.1fx%.1f picture in a %.1fx%.1f room is not as large as it fits"
                        % (name, shown_w, shown_h, rr - rl, rb - rt))
        self.assertAlmostEqual(shown_h / shown_w, g["height"] / g["width"], delta=1.5 / shown_w)
        device_w = round(shown_w * g["dpr"])
        whole = device_w // g["width"] if device_w % g["width"] == 0 else 0
        self.assertEqual(g["whole"], whole, "%s: the whole ratio of a %d-device-pixel picture" % (name, device_w))
        self.assertEqual(g["rendering"], "pixelated" if whole >= 2 else "auto")
        self.assertEqual(g["label"], "Leave full screen")
        self.assertTrue(0 <= g["close"][1] and g["close"][3] <= vh, "the close button is in view")
        if whole >= 2:
            self.expect_crisp_blocks(g, whole, name)
        return g

    def expect_crisp_blocks(self, g, whole, name):
        """Every program pixel on the screen is a whole x whole block of its
        own colour (curvelab's picture stands still while nothing moves)."""
        pic, _ = _browser.read_canvas()
        shot = _browser.screenshot()
        left, top = (round(v * g["dpr"]) for v in g["canvas"][:2])
        self.assertEqual((shot.width, shot.height), tuple(round(v * g["dpr"]) for v in g["screen"]),
                         "%s: the screenshot is of the whole screen" % name)
        wrong = [(x, y) for y in range(0, g["height"], 7) for x in range(0, g["width"], 3)
                 if any(shot.pixel(left + whole * x + dx, top + whole * y + dy) != pic.pixel(x, y)
                        for dx in (0, whole - 1) for dy in (0, whole - 1))]
        if wrong:
            self.fail("%s: %d sampled pixels are no crisp %dx%d block, first at %s; see %s"
                      % (name, len(wrong), whole, whole, wrong[0],
                         wh.save_artefact(shot, "full-screen-blocks-%s" % name.replace(" ", "-"))))

    def test_full_screen_fits_maps_the_pointer_and_leaves_with_escape(self):
        for dpr in (1, 2):
            if dpr != 1 and not _browser.supports("dpr"):
                continue
            with self.subTest(dpr=dpr):
                self.viewport, self.dpr = DEFAULT_VIEWPORT_FOR_FULL_SCREEN, dpr
                _browser.open(page_url("curvelab"), viewport=self.viewport, dpr=dpr)
                page_size = _browser.rect("#canvas")[2:]
                self.enter()
                g = self.expect_fitted_in_full_screen("dpr %d" % dpr)
                if dpr in self.whole_ratios:
                    self.assertEqual(g["whole"], self.whole_ratios[dpr], "the whole ratio on this screen")
                wh.save_artefact(_browser.screenshot(), "curvelab-%sfull-screen-dpr%d"
                                 % ("windowed-" if self.whole_ratios else "", dpr))
                centre, target = LayoutTest.drag_lands(self, 5, int(g["canvas"][1] + 0.7 * (g["canvas"][3] - g["canvas"][1])),
                                                       opened=True)
                self.assertIsNotNone(centre, "disc 5 not found")
                self.assertLessEqual(abs(centre - target), 1.0, "the point landed at row %.1f, the pointer "
                                     "stood for %.1f" % (centre, target))
                _browser.press_key(Keys.ESCAPE)
                _browser.wait_for("return !window.kitPage.fullscreen && !document.fullscreenElement;", 5,
                                  "Escape did not leave full screen")
                ok, size = poll(lambda: (lambda r: (r == page_size, r))(_browser.rect("#canvas")[2:]), 2.0)
                self.assertEqual(size, page_size, "the page's size comes back")
                self.assertEqual(_browser.text("#fullscreen"), "Full screen")

    def test_escape_in_the_close_question_leaves_full_screen_and_cancels(self):
        for program in ("cloudsky", "curvelab"):
            with self.subTest(program=program):
                _browser.open(page_url(program, "?time=%d" % CLOUDSKY_TIME))
                self.enter()
                self.open_question(program)
                self.assertTrue(_browser.script(
                    "const d = document.getElementById('dialog'), r = d.firstElementChild.getBoundingClientRect();"
                    "return document.fullscreenElement.contains(d) && r.width > 0 && r.bottom <= innerHeight;"),
                    "the question shows in full screen")
                _browser.press_key(Keys.ESCAPE)
                _browser.wait_for("return document.getElementById('dialog').hidden;", 5,
                                  "Escape did not answer the question")
                _browser.wait_for("return !window.kitPage.fullscreen && !document.fullscreenElement;", 5,
                                  "Escape did not leave full screen")
                self.expect_runs_on(program)


DEFAULT_VIEWPORT_FOR_FULL_SCREEN = (1024, 700)


@requires("fullscreen")
class FullscreenTest(FullscreenCases, unittest.TestCase):
    __doc__ = FullscreenCases.__doc__


@only_in("firefox")
class WindowedFirefoxFullscreenTest(FullscreenCases, unittest.TestCase):
    """The same in Firefox with its window on an X server of its own (Xvfb
    under openbox; headless, Firefox refuses every full-screen request),
    entered by a real click on the button. On a 1600x1400 screen the room
    the bars leave is 1600 wide and more than 1200 high, so curvelab's
    800x600 picture is shown at exactly 2x (4x in device pixels at a
    device-pixel ratio of 2)."""

    SCREEN = "1600x1400"
    WINDOW_MANAGER = ["openbox", "--sm-disable"]
    whole_ratios = {1: 2, 2: 4}

    @classmethod
    def setUpClass(cls):
        global _browser
        cls.headless = _browser
        _browser = wh.open_browser("firefox", screen=cls.SCREEN, window_manager=cls.WINDOW_MANAGER)

    @classmethod
    def tearDownClass(cls):
        global _browser
        try:
            _browser.close()
        finally:
            _browser = cls.headless


@only_in("firefox")
class BareXFirefoxFullscreenTest(WindowedFirefoxFullscreenTest):
    """The same on an X server with no window manager: Firefox gives the
    page full screen, but nothing makes its window the screen's size, so
    the frame fills the window it has, and the picture is fitted to that."""

    WINDOW_MANAGER = None
    whole_ratios = {}


# A drag past each edge of curvelab's canvas: (edge, point, a canvas
# position inside on the way). The drag leaves straight on from there, so
# past the top or the bottom the point's disc ends on the edge row; past a
# side its height follows the pointer's row while the kit's column stands
# on the edge pixel.
EDGE_DRAGS = [
    ("top", 5, (202, 120)),
    ("bottom", 12, (482, 520)),
    ("left", 1, (20, 250)),
    ("right", 19, (785, 350)),
]


class PointerEdgeTest(CurvelabFrames, unittest.TestCase):
    """A pointer past the canvas's edge stands on the edge pixel, as on the
    desktop, at every size the canvas is shown at: the mouse as it leaves
    the canvas (a button let go outside is seen once it is back over the
    canvas), a touch all the while it lasts."""

    def tearDown(self):
        _browser.script("if (document.fullscreenElement) document.exitFullscreen(); return true;")
        _browser.navigate("about:blank")  # the next case's page gets the usual viewport

    def states(self):
        """(name, viewport, device-pixel ratio, full screen) the engine can
        show: the page at full size and scaled down to a phone, a dense
        screen, full screen."""
        out = [("page", wh.DEFAULT_VIEWPORT, 1, False), ("phone", PHONE, 1, False)]
        if _browser.supports("dpr"):
            out.append(("dpr2", wh.DEFAULT_VIEWPORT, 2, False))
        if _browser.supports("fullscreen"):
            out.append(("full-screen", DEFAULT_VIEWPORT_FOR_FULL_SCREEN, 1, True))
            if _browser.supports("dpr"):
                out.append(("full-screen-dpr2", DEFAULT_VIEWPORT_FOR_FULL_SCREEN, 2, True))
        return out

    def geometry(self):
        return _browser.script(
            "const r = document.getElementById('canvas').getBoundingClientRect();"
            "return [r.left, r.top, r.width, r.height, innerWidth, innerHeight];")

    def drag_past(self, edge, index, way, heights, pointer_type, state):
        """Drags point `index` from its disc through `way` to 12 CSS pixels
        past `edge` (less where the viewport ends sooner) and lets go there.
        Returns the canvas position the kit must have been given last."""
        left, top, width, height, view_w, view_h = self.geometry()
        to_viewport = _browser.canvas_mapping()
        room = {"top": top, "bottom": view_h - (top + height),
                "left": left, "right": view_w - (left + width)}[edge]
        self.assertGreaterEqual(room, 2, "%s: no room past the %s edge to drag to" % (state, edge))
        past = min(12, int(room) - 1)
        wx, wy = to_viewport(*way)
        if edge == "top":
            out, edge_pixel = (wx, int(math.floor(top)) - past), (None, 0)
        elif edge == "bottom":
            out, edge_pixel = (wx, int(math.ceil(top + height)) + past), (None, CURVE_H - 1)
        elif edge == "left":
            out, edge_pixel = (int(math.floor(left)) - past, wy), (0, None)
        else:
            out, edge_pixel = (int(math.ceil(left + width)) + past, wy), (CURVE_W - 1, None)
        # Where the other axis lands: the pixel whose shown box holds it.
        along = (math.floor((out[0] - left) * CURVE_W / width), math.floor((out[1] - top) * CURVE_H / height))
        expected = tuple(e if e is not None else a for e, a in zip(edge_pixel, along))
        cx, cy = to_viewport(40 * index + 2, CURVE_H - heights[index])
        move = lambda x, y: {"type": "pointerMove", "x": int(x), "y": int(y), "duration": 0, "origin": "viewport"}
        _browser.perform([wh.pointer_source([
            move(cx, cy), {"type": "pause", "duration": 80}, {"type": "pointerDown", "button": 0},
            {"type": "pause", "duration": 80}, move(wx, wy), {"type": "pause", "duration": 80},
            move(*out), {"type": "pause", "duration": 150}, {"type": "pointerUp", "button": 0},
            {"type": "pause", "duration": 80}], pointer_type)])
        return expected

    def test_a_drag_past_each_edge_ends_on_the_edge_pixel(self):
        pointer_types = ["mouse"] + (["touch"] if _browser.supports("touch") else [])
        start = _expect.curvelab()
        for state, viewport, dpr, fullscreen in self.states():
            for pointer_type in pointer_types:
                _browser.open(page_url("curvelab"), viewport=viewport, dpr=dpr)
                if fullscreen:
                    FullscreenCases.enter(self)
                heights = list(start["heights"])
                for edge, index, way in EDGE_DRAGS:
                    with self.subTest(state=state, pointer=pointer_type, edge=edge):
                        x, y = self.drag_past(edge, index, way, heights, pointer_type, state)
                        # The mouse's button, let go outside, is still down
                        # for the program; a touch's lift is seen.
                        held = 1 if pointer_type == "mouse" else 0
                        ok, pointer = poll(lambda: (lambda p: (p == [x, y, held], p))(
                            _browser.state().get("pointer")), 2.0)
                        self.assertEqual(pointer, [x, y, held], "the kit's last pointer")
                        heights[index] = CURVE_H - y
                        moved = _expect.curvelab(heights)
                        name = "edge-%s-%s-%s" % (state, pointer_type, edge)
                        pic = self.expect_frame(moved, 0, True, name)
                        wh.save_artefact(pic, "curvelab-" + name)
                        if pointer_type == "mouse":
                            # Back over the canvas with no button: the drag
                            # ends there, and the point stays on the edge.
                            _browser.pointer_moves([(400, 450), (410, 460)])
                            ok, pointer = poll(lambda: (lambda p: (p is not None and p[2] == 0, p))(
                                _browser.state().get("pointer")), 2.0)
                            self.assertTrue(ok, "the button let go outside was never seen: %s" % pointer)
                            time.sleep(0.2)
                            self.expect_frame(moved, 0, True, name + "-back", timeout=1.0)
                if state == "phone" and pointer_type == "mouse":
                    wh.save_artefact(_browser.screenshot(), "curvelab-edges-phone")


def main():
    runner = unittest.TextTestRunner(verbosity=2)
    program = unittest.main(testRunner=runner, exit=False)
    result = program.result
    # A test with failing sub-cases counts once.
    failed = len({getattr(test, "test_case", test).id() for test, _ in result.failures + result.errors})
    # A case marked as failing until its behaviour is built counts as a
    # failure once it passes, so that the mark is taken off.
    failed += len(result.unexpectedSuccesses)
    known = len(result.expectedFailures)
    passed = result.testsRun - failed - len(result.skipped) - known
    print("%s: %d passed, %d failed, %d skipped" % (ENGINE, passed, failed, len(result.skipped))
          + (" (%d known to fail)" % known if known else ""))
    sys.exit(0 if failed == 0 and passed > 0 else 1)


if __name__ == "__main__":
    main()
