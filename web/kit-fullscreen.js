// The page's full screen: the window's frame fills the screen (the
// Fullscreen API, from the #fullscreen button), its bars keep their places,
// and the picture is fitted into the rest (kit-fit.js).
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.fullscreen, which kit-web.js calls once with the page's
// shared state. Escape leaves full screen, as the browser does; with the
// close question open it also answers Cancel there, as it does on the
// page, and so does leaving full screen any other way while the question
// is open. The button stays hidden where the browser has no full screen.
(function () {
  'use strict';

  // Returns { toggle() }: enters full screen, or leaves it.
  (self.kitPageParts = self.kitPageParts || {}).fullscreen = function (page) {
    const frame = page.frame;
    const canvas = page.canvas;
    const button = page.fullscreenButton;
    const inFullscreen = page.fit.inFullscreen;
    const DIALOG = page.kinds.dialog;

    const fullscreenEnabled = !!(document.fullscreenEnabled || document.webkitFullscreenEnabled) &&
        typeof (frame.requestFullscreen || frame.webkitRequestFullscreen) === 'function';
    button.hidden = !fullscreenEnabled;
    function exit() { (document.exitFullscreen || document.webkitExitFullscreen).call(document); }
    function toggle() {
      if (inFullscreen()) {
        exit();
        return;
      }
      const request = frame.requestFullscreen || frame.webkitRequestFullscreen;
      const asked = request.call(frame);
      if (asked && typeof asked.catch === 'function') {
        asked.catch(function () { page.setStatus('The browser did not give the page full screen.'); });
      }
    }
    button.addEventListener('click', toggle);
    function onFullscreenChange() {
      const now = inFullscreen();
      page.kitPage.fullscreen = now;
      frame.classList.toggle('kit-fullscreen', now);
      button.textContent = now ? 'Leave full screen' : 'Full screen';
      button.setAttribute('aria-pressed', now ? 'true' : 'false');
      page.fit.layout();
      // Some engines (WebKit) tell of the change before the viewport has its
      // new size, and send no resize after: the next frame lays out again.
      requestAnimationFrame(page.fit.layout);
      const open = page.dialog.isOpen();
      if (!now && open && open.kind === DIALOG.closeQuestion) page.dialog.answer(false);
      if (!page.dialog.isOpen()) canvas.focus({ preventScroll: true });
    }
    document.addEventListener('fullscreenchange', onFullscreenChange);
    document.addEventListener('webkitfullscreenchange', onFullscreenChange);
    // Where the browser hands Escape to the page in full screen, the page
    // leaves full screen itself.
    document.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && inFullscreen()) exit();
    }, true);

    return { toggle: toggle };
  };
})();
