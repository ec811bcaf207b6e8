// The page's display: the program's pictures on the display canvas
// (#canvas), one at each display frame, and the page's visibility told to
// the program's worker.
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.display, which kit-web.js calls once with the page's shared
// state. The worker sends the picture of each refresh as RGBA bytes (a
// transferred buffer); the newest one is shown at the next display frame,
// older ones that were never shown are dropped, and every buffer goes back
// to the worker for a later picture.
(function () {
  'use strict';

  // Returns { open(w, h), isOpen(), take(pixels), present(), presentNow() }:
  // open makes the canvas's contexts for a w x h window, and isOpen says
  // whether it has been made; take keeps a picture's
  // bytes as the newest; present shows the newest on the canvas (false when
  // there was none); presentNow shows it at once where display frames have
  // stopped coming although the page is visible.
  (self.kitPageParts = self.kitPageParts || {}).display = function (page) {
    const canvas = page.canvas;
    const kitPage = page.kitPage;
    const MESSAGE = page.kinds.message;

    // The display canvas is kept in main memory (willReadFrequently), not
    // on the GPU. WebKitGTK 2.50 hands each picture of a GPU canvas to its
    // compositor thread as a texture of the main thread's GPU context, and
    // a texture released there, on the wrong thread, can corrupt that
    // context's resource cache and crash the page's process; a page that
    // shows a new picture at every display frame makes that likely. In
    // main memory the bytes also go onto the canvas some twenty times
    // faster in WebKit, and no copy through a second canvas is needed.
    let display = null;
    let newest = null;  // the newest picture's bytes, not yet shown

    function open(w, h) {
      display = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
      display.fillStyle = '#000';
      display.fillRect(0, 0, w, h);
    }

    function present() {
      if (!newest) return false;
      display.putImageData(new ImageData(new Uint8ClampedArray(newest), canvas.width, canvas.height), 0, 0);
      giveBack(newest);
      newest = null;
      if (!kitPage.ready) kitPage.readyAt = performance.now();
      kitPage.ready = true;
      return true;
    }
    // A picture's buffer goes back to the worker for a later picture.
    function giveBack(pixels) {
      page.post({ kind: MESSAGE.spare, pixels: pixels }, [pixels]);
    }
    function take(pixels) {
      if (newest) giveBack(newest);
      newest = pixels;
    }

    // At each display frame the newest picture goes to the canvas. Where no
    // display frame has come for a while although the page is visible (a
    // browser that stopped its frames, say, for a window it thinks hidden),
    // pictures go to the canvas as they come.
    const NO_FRAMES_MS = 100;
    let lastFrameTime = performance.now();
    function onDisplayFrame() {
      lastFrameTime = performance.now();
      kitPage.rafCallbacks++;
      if (present()) kitPage.presented++;
      if (!page.ended()) requestAnimationFrame(onDisplayFrame);
    }
    function presentNow() {
      if (performance.now() - lastFrameTime > NO_FRAMES_MS && !page.hidden() && present()) kitPage.presented++;
    }
    requestAnimationFrame(onDisplayFrame);

    // A hidden page holds the program at its next turn (the worker does),
    // and whatever is held down goes up.
    document.addEventListener('visibilitychange', function () {
      if (page.hidden()) page.input.releaseEverything();
      lastFrameTime = performance.now();
      page.post({ kind: MESSAGE.visibility, hidden: page.hidden() });
    });

    function isOpen() { return display !== null; }

    return { open: open, isOpen: isOpen, take: take, present: present, presentNow: presentNow };
  };
})();
