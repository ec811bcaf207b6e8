// The page's fit: the size the canvas is shown at, in the viewport or in
// full screen, by the fitting rule the desktop backends use. The canvas's
// pixel buffer is always the program's size; only its shown size changes.
//
// A part of the page's glue, run on the page's main thread: it registers
// kitPageParts.fit, which kit-web.js calls once with the page's shared
// state when the window frame is built. It lays the canvas out at once, and
// again whenever the viewport, the device-pixel ratio or full screen change.
(function () {
  'use strict';

  // The fitting rule the desktop backends use, in device pixels: the
  // largest size of a pw x ph picture in a cw x ch area that keeps the
  // aspect ratio (the other side rounded toward zero), and the whole ratio
  // k when that size is exactly k times the picture (0 otherwise). At a
  // whole ratio every program pixel is a crisp k x k block
  // (nearest-neighbour); at any other size the picture is scaled smoothly.
  function fitPicture(pw, ph, cw, ch) {
    if (!(pw > 0 && ph > 0 && cw > 0 && ch > 0)) return { width: 0, height: 0, wholeRatio: 0 };
    let fw, fh;
    if (cw * ph <= ch * pw) {
      fw = cw;
      fh = Math.max(1, Math.floor(cw * ph / pw));
    } else {
      fh = ch;
      fw = Math.max(1, Math.floor(ch * pw / ph));
    }
    const wholeRatio = fw % pw === 0 && fh === fw / pw * ph ? fw / pw : 0;
    return { width: fw, height: fh, wholeRatio: wholeRatio };
  }

  // Lays out page.canvas inside page.frame and keeps page.kitPage.scale and
  // .wholeRatio up to date. Returns { layout, inFullscreen }: layout() fits
  // the canvas again now; inFullscreen() says whether the window's frame is
  // the page's full-screen element.
  (self.kitPageParts = self.kitPageParts || {}).fit = function (page) {
    const frame = page.frame;
    const canvas = page.canvas;
    const kitPage = page.kitPage;

    // On the page the canvas is shown at most at its full size: one CSS
    // pixel per program pixel, or, on a screen of two or more device pixels
    // per CSS pixel, floor(ratio) device pixels per program pixel. The room
    // is the viewport's width and height less the frame around the canvas
    // (title bar, keys, status line) and the page's margins, so the whole
    // window is in view; where the page's header above it would leave the
    // picture less than two thirds of the size the whole viewport's height
    // gives, the window takes the whole height and the page is scrolled to
    // it once. In full screen the frame is the screen, the room is all of
    // it but the frame's bars, and the picture is as large as the rule
    // makes it.
    const FULL_HEIGHT_SHARE = 2 / 3;
    let scrolledToWindow = false;
    function fullscreenElement() { return document.fullscreenElement || document.webkitFullscreenElement || null; }
    function inFullscreen() { return fullscreenElement() === frame; }
    function layout() {
      // The bars below the canvas may wrap at a new width: a second pass
      // fits the canvas to their new height.
      const bars = function () { return frame.offsetHeight - canvas.parentElement.offsetHeight; };
      const before = bars();
      layoutOnce();
      if (bars() !== before) layoutOnce();
    }
    function layoutOnce() {
      const w = canvas.width, h = canvas.height;
      if (!(w > 0 && h > 0)) return;
      const ratio = window.devicePixelRatio || 1;
      const box = canvas.parentElement;
      const boxStyle = getComputedStyle(box);
      const boxPadX = parseFloat(boxStyle.paddingLeft) + parseFloat(boxStyle.paddingRight);
      const boxPadY = parseFloat(boxStyle.paddingTop) + parseFloat(boxStyle.paddingBottom);
      // The frame's height without the canvas's box: its bars and borders.
      const bars = frame.offsetHeight - box.offsetHeight;
      const view = document.documentElement;
      let fit;
      if (inFullscreen()) {
        // The canvas's box takes what the bars leave of the screen.
        fit = fitPicture(w, h, Math.max(1, Math.floor((box.clientWidth - boxPadX) * ratio)),
                         Math.max(1, Math.floor((box.clientHeight - boxPadY) * ratio)));
      } else {
        const whole = ratio >= 2 ? Math.floor(ratio) : 1;
        const body = getComputedStyle(document.body);
        const aroundX = parseFloat(body.paddingLeft) + parseFloat(body.paddingRight) +
            (frame.offsetWidth - frame.clientWidth) + boxPadX;
        const roomW = Math.max(1, Math.floor((view.clientWidth - aroundX) * ratio));
        const wholeH = view.clientHeight - bars - boxPadY;
        const top = frame.getBoundingClientRect().top + window.scrollY - (parseFloat(frame.style.marginTop) || 0);
        const belowH = wholeH - top - parseFloat(body.paddingBottom);
        // Full size: one CSS pixel per program pixel, or whole device pixels
        // per program pixel on a dense screen.
        const natural = ratio >= 2 ? fitPicture(w, h, w * whole, h * whole)
                                   : fitPicture(w, h, Math.floor(w * ratio), Math.floor(h * ratio));
        const inWhole = fitPicture(w, h, Math.min(roomW, natural.width),
                                   Math.max(1, Math.floor(Math.min(wholeH * ratio, natural.height))));
        const inBelow = fitPicture(w, h, Math.min(roomW, natural.width),
                                   Math.max(1, Math.floor(Math.min(belowH * ratio, natural.height))));
        const useWhole = inBelow.width < FULL_HEIGHT_SHARE * inWhole.width;
        fit = useWhole ? inWhole : inBelow;
        if (useWhole && !scrolledToWindow && window.scrollY === 0) {
          scrolledToWindow = true;
          requestAnimationFrame(function () { frame.scrollIntoView({ block: 'end', inline: 'nearest' }); });
        }
      }
      const cssWidth = fit.width / ratio;
      const cssHeight = fit.height / ratio;
      canvas.style.width = cssWidth + 'px';
      canvas.style.height = cssHeight + 'px';
      canvas.style.imageRendering = fit.wholeRatio >= 2 ? 'pixelated' : 'auto';
      kitPage.scale = cssWidth / w;
      kitPage.wholeRatio = fit.wholeRatio;
      alignToPixels();
    }
    let resolutionQuery = null;
    function watchResolution() {
      if (resolutionQuery) resolutionQuery.removeEventListener('change', onResolution);
      resolutionQuery = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
      resolutionQuery.addEventListener('change', onResolution);
    }
    function onResolution() {
      watchResolution();
      layout();
    }

    // The canvas must start on a whole pixel of the page, or the browser
    // would resample it; the window frame is nudged there if the layout
    // above it ends on a fraction.
    function alignToPixels() {
      frame.style.marginLeft = '';
      frame.style.marginTop = '';
      if (inFullscreen()) return;  // the full-screen frame starts at the screen's corner
      const rect = canvas.getBoundingClientRect();
      const left = Math.ceil(rect.left) - rect.left;
      const top = Math.ceil(rect.top) - rect.top;
      if (left > 0.001) frame.style.marginLeft = left + 'px';
      if (top > 0.001) frame.style.marginTop = top + 'px';
    }
    window.addEventListener('resize', layout);
    layout();
    watchResolution();

    return { layout: layout, inFullscreen: inFullscreen };
  };
})();
