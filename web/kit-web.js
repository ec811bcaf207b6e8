// The kit's page glue: the window frame on the page, the display canvas,
// input, the in-page dialog, and the program's start in a worker of its
// own (kit-worker.js, which draws and runs the program).
//
// A program page has <body data-program="NAME"> and an empty
// <div id="window" data-width="W" data-height="H" data-keys="Space">, which
// this script fills with the window frame (#title, #close, #canvas, the
// on-screen keys #keys with one #key-<name> button per declared key,
// #status, #run-again); it adds the dialog (#dialog with #dialog-caption,
// #dialog-text, #dialog-ok, #dialog-cancel) to the page. It then starts
// the worker, which loads NAME.js and NAME.wasm; the page's state for
// tests is window.kitPage. The script runs right after the empty frame, so
// the frame is complete before the page first paints. The kinds of the
// messages, input events and boxes it shares with the worker and the wasm
// are named in kit-kinds.js, which the page loads just before this script.
(function () {
  'use strict';

  const KINDS = self.kitKinds || null;  // null: kit-kinds.js did not load (reported at the start)
  const MESSAGE = KINDS ? KINDS.message : {};
  const EVENT = KINDS ? KINDS.event : {};
  const DIALOG = KINDS ? KINDS.dialog : {};

  const program = document.body.dataset.program || 'program';
  const params = new URLSearchParams(window.location.search);

  // The release's mark (?v=...) on this script's URL, where the site was
  // assembled as a release: the worker and everything it loads carry the
  // same mark, so one page load never mixes two releases' files.
  const release = (function () {
    const script = document.currentScript;
    return script ? new URL(script.src, document.baseURI).searchParams.get('v') : null;
  })();
  function ofRelease(file) { return release ? file + '?v=' + encodeURIComponent(release) : file; }

  const kitPage = {
    program: program,
    ready: false,        // the first picture is on the display canvas
    readyAt: null,       // when it came there, in ms since navigation (performance.now())
    refreshes: 0,        // refreshes: times the display buffer got the surface's picture
    bitmapCopies: 0,     // SetDIBitsToDevice calls
    rafCallbacks: 0,     // display frames (requestAnimationFrame callbacks)
    presented: 0,        // display frames that showed a new whole picture
    turns: 0,            // turns the program gave its worker
    paused: false,       // the page is hidden and the program is held
    pauses: 0,           // times the program was held while the page was hidden
    exitCode: null,      // the program's exit code once it has ended
    failure: null,       // why the program could not start or stopped
    scale: 1,            // CSS pixels per program pixel the canvas is shown at
    wholeRatio: 1,       // device pixels per program pixel when whole (crisp blocks), else 0
    fullscreen: false,   // the window's frame is in full screen
    saved: 0,            // pictures saved (Save picture, F12)
  };
  window.kitPage = kitPage;

  // ?time=<seconds>: the C library's time() returns that calendar time, so
  // srand(time(0)) gets a known seed. The worker pins its Date.now.
  let pinnedTime = null;
  if (params.has('time')) {
    const seconds = Number(params.get('time'));
    if (Number.isFinite(seconds)) pinnedTime = seconds;
  }

  // The keys a page declares for its program (data-keys on #window):
  // names as on the key caps, with their Windows virtual-key codes.
  function keyCode(name) {
    const named = { space: 0x20, enter: 0x0D, escape: 0x1B };
    const lower = name.toLowerCase();
    if (named[lower] !== undefined) return named[lower];
    if (/^[a-z0-9]$/.test(lower)) return lower.toUpperCase().charCodeAt(0);
    return -1;
  }
  function declaredKeys(frameElement) {
    return (frameElement.dataset.keys || '').split(/[\s,]+/).filter(function (name) {
      return keyCode(name) >= 0;
    });
  }

  // The window frame and the dialog, the same on every program page.
  function buildWindow(frameElement, keys) {
    const w = Number(frameElement.dataset.width) || 0;
    const h = Number(frameElement.dataset.height) || 0;
    const size = w > 0 && h > 0 ? ' width="' + w + '" height="' + h + '"' : '';
    const keyButtons = keys.map(function (name) {
      return '<button id="key-' + name.toLowerCase() + '" class="kit-key" type="button" data-key="' +
          name + '">' + name + '</button>';
    }).join('');
    frameElement.innerHTML =
        '<div class="kit-titlebar"><span id="title"></span>' +
        '<button id="close" type="button" title="Close" aria-label="Close">\u2715</button></div>' +
        '<div class="kit-canvas-box"><canvas id="canvas"' + size +
        ' tabindex="0" aria-label="The program\u2019s window"></canvas></div>' +
        (keys.length ? '<div id="keys" class="kit-keys" aria-label="On-screen keys">' + keyButtons + '</div>' : '') +
        '<div class="kit-statusbar"><p id="status" role="status">Loading\u2026</p>' +
        '<button id="run-again" type="button" hidden>Run again</button>' +
        '<button id="save" class="kit-tool" type="button" title="Save picture (F12)" disabled>Save picture</button>' +
        '<button id="fullscreen" class="kit-tool" type="button" hidden>Full screen</button></div>';
    frameElement.querySelector('#title').textContent = program;
    const dialogElement = document.createElement('div');
    dialogElement.id = 'dialog';
    dialogElement.hidden = true;
    dialogElement.setAttribute('role', 'dialog');
    dialogElement.setAttribute('aria-modal', 'true');
    dialogElement.setAttribute('aria-labelledby', 'dialog-caption');
    dialogElement.setAttribute('aria-describedby', 'dialog-text');
    dialogElement.innerHTML =
        '<div class="kit-dialog-box"><div id="dialog-caption"></div><p id="dialog-text"></p>' +
        '<div class="kit-dialog-buttons"><button id="dialog-ok" type="button">OK</button>' +
        '<button id="dialog-cancel" type="button">Cancel</button></div></div>';
    // Inside the frame, so that it shows in full screen too.
    frameElement.appendChild(dialogElement);
  }

  const byId = function (id) { return document.getElementById(id); };
  const frame = byId('window');
  const pageKeys = declaredKeys(frame);
  buildWindow(frame, pageKeys);
  const title = byId('title');
  const closeButton = byId('close');
  const canvas = byId('canvas');
  const status = byId('status');
  const runAgain = byId('run-again');
  const saveButton = byId('save');
  const fullscreenButton = byId('fullscreen');
  const dialog = byId('dialog');
  const dialogCaption = byId('dialog-caption');
  const dialogText = byId('dialog-text');
  const dialogOk = byId('dialog-ok');
  const dialogCancel = byId('dialog-cancel');

  // ---- Layout ----------------------------------------------------------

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

  // The canvas's pixel buffer is always the program's size; what changes is
  // the size it is shown at, by the fitting rule above in the room the page
  // leaves it. On the page the canvas is shown at most at its full size:
  // one CSS pixel per program pixel, or, on a screen of two or more device
  // pixels per CSS pixel, floor(ratio) device pixels per program pixel.
  // The room is the viewport's width and height less the frame around the
  // canvas (title bar, keys, status line) and the page's margins, so the
  // whole window is in view; where the page's header above it would leave
  // the picture less than two thirds of the size the whole viewport's
  // height gives, the window takes the whole height and the page is
  // scrolled to it once. In full screen the frame is the screen, the room
  // is all of it but the frame's bars, and the picture is as large as the
  // rule makes it.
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
    let fit, cssWidth, cssHeight;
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
    cssWidth = fit.width / ratio;
    cssHeight = fit.height / ratio;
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

  const setStatus = function (text) { status.textContent = text; };

  // ---- Display -------------------------------------------------------

  // The worker sends the picture of each refresh as RGBA bytes; the
  // display canvas (#canvas) shows the newest one at each display frame
  // (present), and older ones that were never shown are dropped. The bytes
  // go onto a main-memory canvas first (stage) and from there onto the
  // display canvas: WebKit puts bytes onto its GL canvas ten times slower.
  let display = null;
  let stage = null;
  let newest = null;  // the newest picture's bytes, not yet shown

  function present() {
    if (!newest) return false;
    stage.putImageData(new ImageData(new Uint8ClampedArray(newest), canvas.width, canvas.height), 0, 0);
    display.drawImage(stage.canvas, 0, 0);
    giveBack(newest);
    newest = null;
    if (!kitPage.ready) kitPage.readyAt = performance.now();
    kitPage.ready = true;
    return true;
  }
  // A picture's buffer goes back to the worker for a later picture.
  function giveBack(pixels) {
    if (worker && !ended) worker.postMessage({ kind: MESSAGE.spare, pixels: pixels }, [pixels]);
  }
  function takePicture(pixels) {
    if (newest) giveBack(newest);
    newest = pixels;
  }

  // ---- Input and dialogs ---------------------------------------------

  // Input events (kitKinds.event) go to the program's worker as they
  // come, in order. A press or a release of a button is a change:
  // the worker keeps it in its own place in its queue, where moves that
  // follow one another merge into the newest.
  let worker = null;
  let ended = false;
  function send(event, change) {
    if (worker && !ended) worker.postMessage({ kind: MESSAGE.input, event: event, change: !!change });
  }

  // The pointer in canvas pixels, whatever size the canvas is shown at.
  let pointerX = 0;
  let pointerY = 0;
  let buttonsDown = 0;
  function pushMouse(x, y, buttons) {
    const change = buttons !== buttonsDown;
    pointerX = x;
    pointerY = y;
    buttonsDown = buttons;
    send([EVENT.mouse, x, y, buttons], change);
  }
  function queueMouse(e) {
    const rect = canvas.getBoundingClientRect();
    const x = rect.width > 0 ? Math.floor((e.clientX - rect.left) * canvas.width / rect.width) : 0;
    const y = rect.height > 0 ? Math.floor((e.clientY - rect.top) * canvas.height / rect.height) : 0;
    let buttons;
    if (e.pointerType === 'mouse' || !e.pointerType) {
      buttons = e.buttons & 7;  // bit 0 left, 1 right, 2 middle, as the kit counts them
    } else {
      // A touch or a pen in contact is the left button.
      if (!e.isPrimary) return;
      buttons = e.type === 'pointerup' || e.type === 'pointercancel' || !e.buttons ? 0 : 1;
    }
    pushMouse(x, y, buttons);
  }
  // Releases the buttons the kit holds down, where the pointer last was.
  function releaseButtons() {
    if (buttonsDown !== 0) pushMouse(pointerX, pointerY, 0);
  }

  // Windows virtual-key code of a key event, or -1 for keys the kit ignores.
  function virtualKey(e) {
    if (e.key === ' ' || e.code === 'Space') return 0x20;
    if (e.key === 'Enter') return 0x0D;
    if (e.key === 'Escape') return 0x1B;
    let m = /^Key([A-Z])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    m = /^Digit([0-9])$/.exec(e.code);
    if (m) return m[1].charCodeAt(0);
    if (e.key && e.key.length === 1) {
      const c = e.key.toUpperCase();
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c.charCodeAt(0);
    }
    return -1;
  }
  const keysDown = new Set();
  const pageKeyCodes = new Set(pageKeys.map(keyCode).concat([0x20]));

  function pressKey(vk, down) {
    if (down) keysDown.add(vk); else keysDown.delete(vk);
    send([EVENT.key, vk, down ? 1 : 0]);
  }

  // Whether the focus is on something that takes keys itself: a text
  // field, a button, a link.
  function focusTakesKeys() {
    const active = document.activeElement;
    if (!active || active === document.body || active === canvas) return false;
    return active.isContentEditable || /^(INPUT|TEXTAREA|SELECT|BUTTON|A)$/.test(active.tagName);
  }

  // Keys go to the program while the canvas has the focus (every key the
  // kit knows), and while nothing that takes keys has it (the space bar
  // and the page's declared keys). Those keys do not scroll the page.
  function onKey(e, down) {
    if (dialogOpen) return;
    const vk = virtualKey(e);
    if (vk < 0) return;
    if (document.activeElement !== canvas && (focusTakesKeys() || !pageKeyCodes.has(vk))) {
      if (!down && keysDown.has(vk)) pressKey(vk, false);  // pressed while the canvas had the focus
      return;
    }
    if (vk === 0x20 || pageKeyCodes.has(vk)) e.preventDefault();
    pressKey(vk, down);
  }

  // The on-screen keys: pressing and holding one is holding its key; the
  // key goes up when the pointer lets go, is cancelled or leaves the page.
  Array.prototype.forEach.call(document.querySelectorAll('.kit-key'), function (button) {
    const vk = keyCode(button.dataset.key);
    let pointer = null;
    const up = function () {
      if (pointer === null) return;
      pointer = null;
      button.classList.remove('kit-key-down');
      if (keysDown.has(vk)) pressKey(vk, false);
    };
    button.addEventListener('pointerdown', function (e) {
      if (dialogOpen || pointer !== null) return;
      e.preventDefault();  // no focus change, no text selection
      pointer = e.pointerId;
      try { button.setPointerCapture(e.pointerId); } catch (error) { /* already gone */ }
      button.classList.add('kit-key-down');
      pressKey(vk, true);
    });
    button.addEventListener('pointerup', up);
    button.addEventListener('pointercancel', up);
    button.addEventListener('lostpointercapture', up);
    // Keyboard activation (Enter or Space on the focused key) is a tap.
    button.addEventListener('click', function (e) {
      if (e.detail !== 0 || dialogOpen) return;  // a pointer's click: handled above
      pressKey(vk, true);
      pressKey(vk, false);
    });
    button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  });

  canvas.addEventListener('pointermove', queueMouse);
  canvas.addEventListener('pointerdown', function (e) {
    canvas.focus({ preventScroll: true });
    queueMouse(e);
  });
  canvas.addEventListener('pointerup', queueMouse);
  // The browser took the pointer over (a pan, a system gesture) or lost it:
  // no button stays down.
  canvas.addEventListener('pointercancel', releaseButtons);
  canvas.addEventListener('lostpointercapture', function (e) {
    if (e.pointerType !== 'mouse') releaseButtons();
  });
  canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
  document.addEventListener('keydown', function (e) { onKey(e, true); });
  document.addEventListener('keyup', function (e) { onKey(e, false); });

  // Keys released while the canvas has no focus are never seen: release
  // them when it loses the focus, as a desktop window does.
  function releaseKeys() {
    keysDown.forEach(function (vk) { send([EVENT.key, vk, 0]); });
    keysDown.clear();
  }
  // Everything held down goes up: the window lost the focus, or the page
  // was hidden.
  function releaseEverything() {
    releaseKeys();
    releaseButtons();
  }
  canvas.addEventListener('blur', releaseKeys);
  window.addEventListener('blur', releaseEverything);

  closeButton.addEventListener('click', function () {
    send([EVENT.closeRequest]);
  });

  // The dialog shows one box at a time; later ones wait their turn.
  const dialogQueue = [];
  let dialogOpen = null;

  function openNextDialog() {
    const box = dialogQueue.shift();
    if (!box) return;
    dialogOpen = box;
    dialogCaption.textContent = box.caption;
    dialogText.textContent = box.text;
    dialogCancel.hidden = box.kind !== DIALOG.closeQuestion;
    dialog.hidden = false;
    dialogOk.focus();
  }

  function answerDialog(ok) {
    const box = dialogOpen;
    if (!box) return;
    dialogOpen = null;
    dialog.hidden = true;
    if (box.kind === DIALOG.closeQuestion) send([EVENT.closeAnswer, ok ? 1 : 0]);
    if (dialogQueue.length > 0) {
      openNextDialog();
    } else {
      canvas.focus({ preventScroll: true });
    }
  }

  dialogOk.addEventListener('click', function () { answerDialog(true); });
  dialogCancel.addEventListener('click', function () { answerDialog(false); });
  document.addEventListener('keydown', function (e) {
    if (!dialogOpen) return;
    if (e.key === 'Enter') {
      // Enter presses the focused button, as in a Windows message box.
      e.preventDefault();
      answerDialog(document.activeElement !== dialogCancel || dialogCancel.hidden);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      // A box with OK alone closes with Escape as with OK.
      answerDialog(dialogOpen.kind !== DIALOG.closeQuestion);
    } else if (e.key === 'Tab') {
      // The focus stays on the dialog's buttons.
      e.preventDefault();
      const next = document.activeElement === dialogOk && !dialogCancel.hidden ? dialogCancel : dialogOk;
      next.focus();
    }
  }, true);
  // Clicks beside the box keep the focus on it: the dialog is modal.
  dialog.addEventListener('mousedown', function (e) {
    if (e.target === dialog) {
      e.preventDefault();
      dialogOk.focus();
    }
  });

  // ---- Save picture and full screen ----------------------------------

  // Save picture (the button, or F12 where the browser lets the page have
  // it) downloads what the display canvas shows at the press as
  // <program>-<n>.png, n counting the pictures saved in the page's life.
  // The canvas's own PNG encoder keeps its pixels bit for bit: the canvas
  // is opaque, so nothing is premultiplied or blended.
  function savePicture() {
    if (!display) return;
    kitPage.saved++;
    const name = program + '-' + kitPage.saved + '.png';
    canvas.toBlob(function (blob) {
      if (!blob) {
        setStatus('The picture could not be saved: the browser gave no PNG of it.');
        return;
      }
      const url = URL.createObjectURL(blob);
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.hidden = true;
      document.body.appendChild(link);
      link.click();
      link.remove();
      // The download has its own copy by the time a minute is up.
      setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
      if (!ended) setStatus('Saved ' + name + '.');
    }, 'image/png');
  }
  saveButton.addEventListener('click', savePicture);
  document.addEventListener('keydown', function (e) {
    if (e.key !== 'F12' || e.repeat || dialogOpen) return;
    e.preventDefault();
    savePicture();
  });

  // Full screen: the window's frame fills the screen (the Fullscreen API),
  // its bars keep their places, and the picture is fitted by the rule above
  // into the rest.
  // Escape leaves it, as the browser does; with the close question open it
  // also answers Cancel there, as it does on the page, and so does leaving
  // full screen any other way while the question is open.
  const fullscreenEnabled = !!(document.fullscreenEnabled || document.webkitFullscreenEnabled) &&
      typeof (frame.requestFullscreen || frame.webkitRequestFullscreen) === 'function';
  fullscreenButton.hidden = !fullscreenEnabled;
  function toggleFullscreen() {
    if (inFullscreen()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
      return;
    }
    const request = frame.requestFullscreen || frame.webkitRequestFullscreen;
    const asked = request.call(frame);
    if (asked && typeof asked.catch === 'function') {
      asked.catch(function () { setStatus('The browser did not give the page full screen.'); });
    }
  }
  fullscreenButton.addEventListener('click', toggleFullscreen);
  function onFullscreenChange() {
    const now = inFullscreen();
    kitPage.fullscreen = now;
    frame.classList.toggle('kit-fullscreen', now);
    fullscreenButton.textContent = now ? 'Leave full screen' : 'Full screen';
    fullscreenButton.setAttribute('aria-pressed', now ? 'true' : 'false');
    layout();
    // Some engines (WebKit) tell of the change before the viewport has its
    // new size, and send no resize after: the next frame lays out again.
    requestAnimationFrame(layout);
    if (!now && dialogOpen && dialogOpen.kind === DIALOG.closeQuestion) answerDialog(false);
    if (!dialogOpen) canvas.focus({ preventScroll: true });
  }
  document.addEventListener('fullscreenchange', onFullscreenChange);
  document.addEventListener('webkitfullscreenchange', onFullscreenChange);
  // Where the browser hands Escape to the page in full screen, the page
  // leaves full screen itself.
  document.addEventListener('keydown', function (e) {
    if (e.key === 'Escape' && inFullscreen()) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    }
  }, true);

  // ---- Display frames and visibility ----------------------------------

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
    if (!ended) requestAnimationFrame(onDisplayFrame);
  }

  // A hidden page holds the program at its next turn (the worker does),
  // and whatever is held down goes up.
  function pageHidden() { return document.visibilityState === 'hidden'; }
  document.addEventListener('visibilitychange', function () {
    if (pageHidden()) releaseEverything();
    lastFrameTime = performance.now();
    if (worker) worker.postMessage({ kind: MESSAGE.visibility, hidden: pageHidden() });
  });

  // ---- Messages from the worker ----------------------------------------

  function mirror(counters) {
    kitPage.refreshes = counters.refreshes;
    kitPage.bitmapCopies = counters.bitmapCopies;
    kitPage.turns = counters.turns;
  }

  function openWindow(w, h) {
    canvas.width = w;
    canvas.height = h;
    layout();
    display = canvas.getContext('2d', { alpha: false });
    const stageCanvas = document.createElement('canvas');
    stageCanvas.width = w;
    stageCanvas.height = h;
    stage = stageCanvas.getContext('2d', { alpha: false, willReadFrequently: true });
    display.fillStyle = '#000';
    display.fillRect(0, 0, w, h);
    saveButton.disabled = false;
    setStatus('Running.');
    canvas.focus({ preventScroll: true });
  }

  function showDialog(box) {
    dialogQueue.push(box);
    if (!dialogOpen) openNextDialog();
  }

  function raiseCloseQuestion() {
    if (dialogOpen && dialogOpen.kind === DIALOG.closeQuestion) {
      dialogOk.focus();
      const box = dialog.firstElementChild;
      box.classList.remove('kit-attention');
      void box.offsetWidth;  // restarts the animation
      box.classList.add('kit-attention');
    }
  }

  function programEnded(code) {
    if (display) present();  // the last picture stays
    ended = true;
    kitPage.exitCode = code;
    frame.classList.add('kit-ended');
    closeButton.disabled = true;
    setStatus('The program ended with exit code ' + code + '.');
    runAgain.hidden = false;
    worker.terminate();  // its stack was suspended for good
  }

  let workerLoaded = false;
  function onWorkerMessage(e) {
    const message = e.data;
    switch (message.kind) {
      case MESSAGE.loaded:
        workerLoaded = true;
        break;
      case MESSAGE.window:
        openWindow(message.width, message.height);
        break;
      case MESSAGE.title:
        title.textContent = message.text;
        document.title = message.text;
        break;
      case MESSAGE.picture:
        mirror(message.counters);
        takePicture(message.pixels);
        if (performance.now() - lastFrameTime > NO_FRAMES_MS && !pageHidden() && present()) kitPage.presented++;
        break;
      case MESSAGE.counters:
        mirror(message.counters);
        break;
      case MESSAGE.dialog:
        showDialog(message.box);
        break;
      case MESSAGE.raise:
        raiseCloseQuestion();
        break;
      case MESSAGE.paused:
        if (message.paused) kitPage.pauses++;
        kitPage.paused = message.paused;
        break;
      case MESSAGE.ended:
        programEnded(message.code);
        break;
      case MESSAGE.failed:
        failed(message.text, message.canRetry);
        break;
      default:
        break;
    }
  }

  // ---- Start -----------------------------------------------------------

  // One line in the status bar says why the program cannot run.
  function failed(text, canRetry) {
    if (kitPage.failure !== null) return;
    kitPage.failure = text;
    ended = true;
    setStatus(text);
    frame.classList.add('kit-ended', 'kit-failed');
    closeButton.disabled = true;
    if (canRetry) runAgain.hidden = false;
    if (worker) worker.terminate();
  }
  function cannotStart(what) { failed('The program cannot start: ' + what, true); }

  runAgain.addEventListener('click', function () { window.location.reload(); });

  canvas.focus({ preventScroll: true });
  requestAnimationFrame(onDisplayFrame);
  if (window.location.protocol === 'file:') {
    // Browsers load no wasm from file: URLs.
    failed('This page was opened as a file, and browsers run no WebAssembly from files: serve its folder ' +
           'over HTTP (tools/web.sh, or python3 -m http.server in the folder) and open it from there.', false);
  } else if (!KINDS) {
    cannotStart('kit-kinds.js could not be loaded.');
  } else if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    failed('This browser cannot run WebAssembly, so the program cannot start here.', false);
  } else if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function') {
    failed('This browser cannot draw for the program in the background (no OffscreenCanvas), so the program ' +
           'cannot start here.', false);
  } else {
    setStatus('Loading\u2026');
    // The worker loads the program (NAME.js, NAME.wasm) and reports what
    // fails on the way; an error before it could say anything is its own
    // script missing.
    worker = new Worker(ofRelease('kit-worker.js'));
    worker.onmessage = onWorkerMessage;
    worker.onerror = function (e) {
      e.preventDefault();
      if (!workerLoaded) cannotStart('kit-worker.js could not be loaded.');
      else failed('The program stopped: ' + (e.message || 'an error in its worker'), true);
    };
    worker.postMessage({ kind: MESSAGE.start, program: program, time: pinnedTime, hidden: pageHidden() });
  }
})();
