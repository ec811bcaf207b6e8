// The kit's page glue: the window frame on the page, the drawing surface
// and the display canvas, input, the in-page dialog and the program's start.
//
// A program page has <body data-program="NAME"> and an empty
// <div id="window" data-width="W" data-height="H" data-keys="Space">, which
// this script fills with the window frame (#title, #close, #canvas, the
// on-screen keys #keys with one #key-<name> button per declared key,
// #status, #run-again); it adds the dialog (#dialog with #dialog-caption,
// #dialog-text, #dialog-ok, #dialog-cancel) to the page. It then loads
// NAME.js, whose wasm calls the functions of window.kitWeb below; the
// page's state for tests is window.kitPage. The script runs right after
// the empty frame, so the frame is complete before the page first paints.
(function () {
  'use strict';

  const program = document.body.dataset.program || 'program';
  const params = new URLSearchParams(window.location.search);

  const kitPage = {
    program: program,
    ready: false,        // the first picture is on the display canvas
    refreshes: 0,        // refreshes: times the display buffer got the surface's picture
    bitmapCopies: 0,     // SetDIBitsToDevice calls
    rafCallbacks: 0,     // display frames (requestAnimationFrame callbacks)
    presented: 0,        // display frames that showed a new whole picture
    turns: 0,            // turns the program gave the browser
    paused: false,       // the page is hidden and the program is held
    pauses: 0,           // times the program was held while the page was hidden
    exitCode: null,      // the program's exit code once it has ended
    failure: null,       // why the program could not start or stopped
    scale: 1,            // CSS pixels per program pixel the canvas is shown at
  };
  window.kitPage = kitPage;

  // ?time=<seconds>: the C library's time() returns that calendar time, so
  // srand(time(0)) gets a known seed. time() reads Date.now().
  if (params.has('time')) {
    const seconds = Number(params.get('time'));
    if (Number.isFinite(seconds)) {
      const pinned = Math.trunc(seconds) * 1000;
      Date.now = function () { return pinned; };
    }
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
        '<button id="run-again" type="button" hidden>Run again</button></div>';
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
    document.body.appendChild(dialogElement);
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
  const dialog = byId('dialog');
  const dialogCaption = byId('dialog-caption');
  const dialogText = byId('dialog-text');
  const dialogOk = byId('dialog-ok');
  const dialogCancel = byId('dialog-cancel');

  // ---- Layout ----------------------------------------------------------

  // The canvas's pixel buffer is always the program's size; what changes is
  // the size it is shown at. At full size it covers one CSS pixel per
  // program pixel, or, on a screen of two or more device pixels per CSS
  // pixel, a whole number of device pixels per program pixel, scaled
  // nearest-neighbour so that every program pixel is a crisp block. Where
  // the page is narrower than that, the frame and the canvas are scaled
  // down to fit the width, with the aspect kept.
  function layout() {
    const w = canvas.width, h = canvas.height;
    if (!(w > 0 && h > 0)) return;
    const ratio = window.devicePixelRatio || 1;
    const whole = ratio >= 2 ? Math.floor(ratio) : 1;
    const full = ratio >= 2 ? w * whole / ratio : w;
    const page = document.documentElement.clientWidth;
    const body = getComputedStyle(document.body);
    const box = canvas.parentElement;
    const boxStyle = getComputedStyle(box);
    const around = parseFloat(body.paddingLeft) + parseFloat(body.paddingRight) +
        (frame.offsetWidth - frame.clientWidth) + parseFloat(boxStyle.paddingLeft) +
        parseFloat(boxStyle.paddingRight);
    const room = Math.max(1, Math.floor(page - around));
    const shown = Math.min(full, room);
    canvas.style.width = shown + 'px';
    canvas.style.height = (shown * h / w) + 'px';
    canvas.style.imageRendering = shown === full && whole >= 2 ? 'pixelated' : 'auto';
    kitPage.scale = shown / w;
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

  // ---- Surfaces -------------------------------------------------------

  // The drawing surface: a canvas that is never on the page. The display
  // buffer, another one, is filled from it at each refresh; the display
  // canvas (#canvas) shows the buffer's newest picture at each display
  // frame (present).
  let surface = null;
  let ctx = null;
  let buffer = null;
  let display = null;
  let unpresented = false;  // the buffer holds a picture the display has not shown

  function present() {
    if (!unpresented) return false;
    unpresented = false;
    display.drawImage(buffer.canvas, 0, 0);
    kitPage.ready = true;
    return true;
  }
  let width = 0;
  let height = 0;

  const colorCache = new Map();
  // CSS colour of a 0x00BBGGRR value.
  function cssColor(color) {
    let css = colorCache.get(color);
    if (css === undefined) {
      css = 'rgb(' + (color & 255) + ',' + ((color >>> 8) & 255) + ',' + ((color >>> 16) & 255) + ')';
      colorCache.set(color, css);
    }
    return css;
  }
  const TRANSPARENT = 0xFFFFFFFF;

  // The average character width of a face in em, as the font's OS/2 table
  // gives it (xAvgCharWidth / unitsPerEm), which is what the desktop kit
  // scales to. Browsers do not expose font tables, so the faces the kit
  // asks for are listed here: Arial and the metric-compatible Liberation
  // Sans that stands for it on Linux.
  const ARIAL_AVERAGE_WIDTHS = [1208 / 2048, 1255 / 2048, 1210 / 2048, 1258 / 2048];
  const AVERAGE_WIDTHS = {
    'arial': ARIAL_AVERAGE_WIDTHS,
    'liberation sans': ARIAL_AVERAGE_WIDTHS,
  };

  const unitCache = new Map();
  function fontString(family, size, bold, italic) {
    return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + size + 'px "' + family.replace(/"/g, '') + '"';
  }
  // Metrics at an em size of 1: the character cell (ascent + descent), the
  // ascent and the average character width.
  function unitMetrics(family, bold, italic) {
    const key = family + '|' + bold + '|' + italic;
    let unit = unitCache.get(key);
    if (unit) return unit;
    const probe = 1000;
    ctx.save();
    ctx.font = fontString(family, probe, bold, italic);
    const m = ctx.measureText('Hg');
    let ascent = m.fontBoundingBoxAscent;
    let descent = m.fontBoundingBoxDescent;
    if (!(ascent > 0)) { ascent = m.actualBoundingBoxAscent; descent = m.actualBoundingBoxDescent; }
    const known = AVERAGE_WIDTHS[family.trim().toLowerCase()];
    let average;
    if (known) {
      average = known[(bold ? 1 : 0) + (italic ? 2 : 0)];
    } else {
      const x = ctx.measureText('x').width / probe;
      average = x > 0 ? x : 0.5;
    }
    ctx.restore();
    unit = { cell: (ascent + descent) / probe || 1, ascent: ascent / probe, average: average };
    unitCache.set(key, unit);
    return unit;
  }

  const cp1251 = new TextDecoder('windows-1251');

  // The surface as last read back whole, until the next drawing operation.
  let snapshot = null;
  let readsSinceChange = 0;
  function surfaceChanges() {
    snapshot = null;
    readsSinceChange = 0;
  }

  // ---- Input and dialogs ---------------------------------------------

  // Input events for the program, taken in order at its next turn:
  // [1, x, y, buttons], [2, virtualKey, down], [3] close request,
  // [4, abort] close answer.
  const events = [];
  let ended = false;

  // The pointer in canvas pixels, whatever size the canvas is shown at.
  let pointerX = 0;
  let pointerY = 0;
  let buttonsDown = 0;
  // A move replaces a move queued just before it; a press or a release
  // stays where it was, with its own position.
  let lastMouse = null;
  function pushMouse(x, y, buttons) {
    const change = buttons !== buttonsDown;
    pointerX = x;
    pointerY = y;
    buttonsDown = buttons;
    const last = events[events.length - 1];
    if (!change && last && last === lastMouse && !last.change) {
      last[1] = x;
      last[2] = y;
      return;
    }
    lastMouse = [1, x, y, buttons];
    lastMouse.change = change;
    events.push(lastMouse);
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
    events.push([2, vk, down ? 1 : 0]);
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
    keysDown.forEach(function (vk) { events.push([2, vk, 0]); });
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
    if (!ended) events.push([3]);
  });

  // The dialog shows one box at a time; later ones wait their turn.
  const CLOSE_QUESTION = 1;
  const dialogQueue = [];
  let dialogOpen = null;

  function openNextDialog() {
    const box = dialogQueue.shift();
    if (!box) return;
    dialogOpen = box;
    dialogCaption.textContent = box.caption;
    dialogText.textContent = box.text;
    dialogCancel.hidden = box.kind !== CLOSE_QUESTION;
    dialog.hidden = false;
    dialogOk.focus();
  }

  function answerDialog(ok) {
    const box = dialogOpen;
    if (!box) return;
    dialogOpen = null;
    dialog.hidden = true;
    if (box.kind === CLOSE_QUESTION) events.push([4, ok ? 1 : 0]);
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
      answerDialog(dialogOpen.kind !== CLOSE_QUESTION);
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

  // ---- Turns and display frames ---------------------------------------

  // When the program takes its turns is decided in kit/web/backend_web.cpp
  // (the list at its top); this part keeps the display frames' clock and
  // ends the turns. A frame turn ends in the macrotask after the next
  // requestAnimationFrame callback, so the browser has painted in between;
  // a plain turn ends in the next MessageChannel message (?yield=timeout:
  // setTimeout(0), for comparison). While the page is hidden no turn ends.
  const TURN_MACROTASK = 0, TURN_FRAME = 1, TURN_TIMER = 2;
  const FRAME_MARGIN_MS = 1;       // the program stops this long before a frame is due
  const FRAME_WAIT_MS = 4;         // a frame turn ends anyway when no frame comes this soon
  const AFTER_MISSED_FRAME_MS = 8; // and the program then computes this long before the next
  const NO_FRAMES_MS = 100;        // no display frame for this long: pictures go to the canvas at once
  const useTimeout = params.get('yield') === 'timeout';
  const channel = new MessageChannel();
  const macrotaskWaiters = [];
  channel.port1.onmessage = function () {
    const resume = macrotaskWaiters.shift();
    if (resume) resume();
  };
  function nextMacrotask(resolve) {
    if (useTimeout) {
      setTimeout(resolve, 0);
    } else {
      macrotaskWaiters.push(resolve);
      channel.port2.postMessage(0);
    }
  }

  // The display frames' clock: the last frame's time and the display's
  // period, the median of the recent intervals between frames, but never
  // above 1/57 s: an interval is longer whenever the program was late, and
  // a period learnt from late frames would keep the program late. (The
  // median, not the shortest: WebKit's frame times are not on the display's
  // beat, and a short interval there would stop the program early.)
  const LONGEST_PERIOD_MS = 1000 / 57;
  let lastFrameTime = performance.now();
  const intervals = [];
  let framePeriod = 1000 / 60;
  let frameWaiters = [];
  let frameFallback = 0;

  function onDisplayFrame(timestamp) {
    const now = performance.now();
    const time = timestamp > 0 && timestamp <= now ? timestamp : now;
    const interval = time - lastFrameTime;
    lastFrameTime = time;
    if (interval > 2 && interval < 100) {
      intervals.push(interval);
      if (intervals.length > 20) intervals.shift();
      const sorted = intervals.slice().sort(function (a, b) { return a - b; });
      framePeriod = Math.min(sorted[sorted.length >> 1], LONGEST_PERIOD_MS);
    }
    kitPage.rafCallbacks++;
    if (present()) kitPage.presented++;
    endFrameTurns();
    if (!ended) requestAnimationFrame(onDisplayFrame);
  }

  function endFrameTurns() {
    if (frameFallback) { clearTimeout(frameFallback); frameFallback = 0; }
    const waiters = frameWaiters;
    frameWaiters = [];
    waiters.forEach(function (resolve) { nextMacrotask(resolve); });
  }

  // A hidden page holds every turn that ends meanwhile until it is shown.
  let heldTurns = [];
  function whenVisible(resolve) {
    if (document.visibilityState !== 'hidden') {
      resolve();
    } else {
      if (heldTurns.length === 0) kitPage.pauses++;
      kitPage.paused = true;
      heldTurns.push(resolve);
    }
  }
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'hidden') {
      releaseEverything();
      return;
    }
    kitPage.paused = false;
    const held = heldTurns;
    heldTurns = [];
    lastFrameTime = performance.now();
    held.forEach(function (resolve) { resolve(); });
  });

  function turn(kind, milliseconds) {
    kitPage.turns++;
    return new Promise(function (resolve) {
      const resume = function () { whenVisible(resolve); };
      if (kind === TURN_TIMER) {
        setTimeout(resume, milliseconds);
      } else if (kind === TURN_FRAME) {
        frameWaiters.push(resume);
        if (!frameFallback) {
          // The frame is late (WebKit's compositor falls behind under load):
          // the program goes on rather than idle, and waits again later.
          frameFallback = setTimeout(function () {
            frameFallback = 0;
            missedFrameAt = performance.now();
            // The picture waits for the frame, unless frames stopped coming.
            if (missedFrameAt - lastFrameTime > NO_FRAMES_MS && present()) kitPage.presented++;
            endFrameTurns();
          }, FRAME_WAIT_MS);
        }
      } else {
        nextMacrotask(resume);
      }
    });
  }

  // When the program should take its next frame turn.
  let missedFrameAt = -Infinity;
  function frameDue() {
    let due = Math.max(lastFrameTime + framePeriod - FRAME_MARGIN_MS, missedFrameAt + AFTER_MISSED_FRAME_MS);
    // A frame that is late is due now; after a long pause, one period on.
    const now = performance.now();
    if (due < now - framePeriod) due = now + framePeriod - FRAME_MARGIN_MS;
    return due;
  }


  // ---- The kit's calls -------------------------------------------------

  window.kitWeb = {
    programName: function () { return program; },

    openWindow: function (w, h) {
      width = w;
      height = h;
      surface = document.createElement('canvas');
      surface.width = w;
      surface.height = h;
      // The surface and the buffer are kept in main memory
      // (willReadFrequently): the frames come from wasm memory with
      // putImageData and go canvas to canvas at every refresh, which WebKit
      // does ten times slower on a GL canvas. The display canvas stays the
      // browser's own kind: WebKit paints a main-memory canvas on the page
      // in tiles, which a screenshot can catch from different pictures.
      ctx = surface.getContext('2d', { alpha: false, willReadFrequently: true });
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, w, h);
      canvas.width = w;
      canvas.height = h;
      layout();
      const bufferCanvas = document.createElement('canvas');
      bufferCanvas.width = w;
      bufferCanvas.height = h;
      buffer = bufferCanvas.getContext('2d', { alpha: false, willReadFrequently: true });
      display = canvas.getContext('2d', { alpha: false });
      display.fillStyle = '#000';
      display.fillRect(0, 0, w, h);
      setStatus('Running.');
      canvas.focus({ preventScroll: true });
    },

    setTitle: function (text) {
      title.textContent = text;
      document.title = text;
    },

    turn: turn,

    frameDue: frameDue,

    nextEvent: function () { return events.shift(); },

    showDialog: function (kind, caption, text) {
      dialogQueue.push({ kind: kind, caption: caption, text: text });
      if (!dialogOpen) openNextDialog();
    },

    raiseCloseQuestion: function () {
      if (dialogOpen && dialogOpen.kind === CLOSE_QUESTION) {
        dialogOk.focus();
        const box = dialog.firstElementChild;
        box.classList.remove('kit-attention');
        void box.offsetWidth;  // restarts the animation
        box.classList.add('kit-attention');
      }
    },

    programEnded: function (code) {
      present();  // the last picture stays
      ended = true;
      kitPage.exitCode = code;
      frame.classList.add('kit-ended');
      closeButton.disabled = true;
      setStatus('The program ended with exit code ' + code + '.');
      runAgain.hidden = false;
    },

    clear: function (color) {
      surfaceChanges();
      ctx.fillStyle = cssColor(color);
      ctx.fillRect(0, 0, width, height);
    },

    // A segment with the pen: round caps; pixel (x, y) is the unit square
    // whose centre is (x + 0.5, y + 0.5).
    line: function (x0, y0, x1, y1, penWidth, color) {
      surfaceChanges();
      ctx.fillStyle = cssColor(color);
      if (penWidth <= 1) {
        // One pixel wide: the pixels of the line (Bresenham), whole pixels
        // in the pen colour, as a one-pixel pen draws on the desktop.
        ctx.beginPath();
        let dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
        const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        let err = dx + dy, x = x0, y = y0;
        // Off-surface stretches are skipped cheaply by clipping the loop
        // to a bounded number of steps.
        let steps = Math.max(dx, -dy);
        if (steps > 4 * (width + height)) {
          ctx.moveTo(x0 + 0.5, y0 + 0.5);
          ctx.lineTo(x1 + 0.5, y1 + 0.5);
          ctx.strokeStyle = ctx.fillStyle;
          ctx.lineWidth = 1;
          ctx.lineCap = 'round';
          ctx.stroke();
          return;
        }
        for (;;) {
          ctx.rect(x, y, 1, 1);
          if (steps-- <= 0) break;
          const e2 = 2 * err;
          if (e2 >= dy) { err += dy; x += sx; }
          if (e2 <= dx) { err += dx; y += sy; }
        }
        ctx.fill();
        return;
      }
      ctx.beginPath();
      if (x0 === x1 && y0 === y1) {
        ctx.arc(x0 + 0.5, y0 + 0.5, penWidth / 2, 0, 2 * Math.PI);
        ctx.fill();
        return;
      }
      ctx.strokeStyle = ctx.fillStyle;
      ctx.lineWidth = penWidth;
      ctx.lineCap = 'round';
      ctx.lineJoin = 'round';
      ctx.moveTo(x0 + 0.5, y0 + 0.5);
      ctx.lineTo(x1 + 0.5, y1 + 0.5);
      ctx.stroke();
    },

    // The ellipse inscribed in the box: filled, then outlined with the pen.
    ellipse: function (x0, y0, x1, y1, penWidth, penColor, fill) {
      surfaceChanges();
      const rx = Math.abs(x1 - x0) / 2;
      const ry = Math.abs(y1 - y0) / 2;
      if (rx <= 0 || ry <= 0) return;
      ctx.beginPath();
      ctx.ellipse((x0 + x1) / 2 + 0.5, (y0 + y1) / 2 + 0.5, rx, ry, 0, 0, 2 * Math.PI);
      if (fill !== TRANSPARENT) {
        ctx.fillStyle = cssColor(fill);
        ctx.fill();
      }
      if (penColor !== TRANSPARENT) {
        ctx.strokeStyle = cssColor(penColor);
        ctx.lineWidth = penWidth;
        ctx.stroke();
      }
    },

    // Windows-1251 text with its top-left corner at (x, y): the character
    // cell (ascent + descent) is the asked height and the average character
    // width the asked width.
    text: function (x, y, bytes, familyBytes, cellHeight, averageWidth, weight, flags, color) {
      surfaceChanges();
      const text = cp1251.decode(bytes);
      const family = cp1251.decode(familyBytes) || 'Arial';
      const bold = weight >= 600;
      const italic = (flags & 1) !== 0;
      const unit = unitMetrics(family, bold, italic);
      const em = cellHeight / unit.cell;
      const stretch = averageWidth > 0 ? averageWidth / unit.average / em : 1;
      ctx.save();
      ctx.font = fontString(family, em, bold, italic);
      ctx.fillStyle = cssColor(color);
      ctx.textBaseline = 'alphabetic';
      ctx.textAlign = 'left';
      const baseline = y + unit.ascent * em;
      ctx.setTransform(stretch, 0, 0, 1, x, baseline);
      ctx.fillText(text, 0, 0);
      if (flags & 6) {
        const advance = ctx.measureText(text).width;
        const thickness = Math.max(1, cellHeight / 20);
        if (flags & 2) ctx.fillRect(0, thickness, advance, thickness);
        if (flags & 4) ctx.fillRect(0, -unit.ascent * em / 3 - thickness / 2, advance, thickness);
      }
      ctx.restore();
    },

    // Reads one surface pixel. Reading back from a canvas is slow, so a
    // second read with no drawing in between takes the whole surface at
    // once and later reads use it until the surface changes.
    pixel: function (x, y) {
      if (!snapshot && ++readsSinceChange >= 2) snapshot = ctx.getImageData(0, 0, width, height).data;
      if (snapshot) {
        const i = 4 * (y * width + x);
        return (snapshot[i] | (snapshot[i + 1] << 8) | (snapshot[i + 2] << 16)) >>> 0;
      }
      const d = ctx.getImageData(x, y, 1, 1).data;
      return (d[0] | (d[1] << 8) | (d[2] << 16)) >>> 0;
    },

    // Puts RGBA rows from the module's memory onto the surface at (x, y).
    putBitmap: function (buffer, offset, w, h, x, y) {
      surfaceChanges();
      const pixels = new Uint8ClampedArray(buffer, offset, w * h * 4);
      ctx.putImageData(new ImageData(pixels, w, h), x, y);
    },

    countBitmapCopy: function () { kitPage.bitmapCopies++; },

    copyToDisplay: function () {
      buffer.drawImage(surface, 0, 0);
      unpresented = true;
      kitPage.refreshes++;
    },
  };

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
  }
  function cannotStart(what) { failed('The program cannot start: ' + what, true); }

  runAgain.addEventListener('click', function () { window.location.reload(); });

  // The program's wasm, fetched here so that a missing or broken file is
  // reported in words rather than only in the console.
  function instantiateWasm(imports, receiveInstance) {
    const url = program + '.wasm';
    fetch(url, { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) throw { kitText: url + ' could not be loaded (HTTP ' + response.status + ').' };
      if (WebAssembly.instantiateStreaming &&
          (response.headers.get('Content-Type') || '').split(';')[0].trim() === 'application/wasm') {
        return WebAssembly.instantiateStreaming(response, imports);
      }
      return response.arrayBuffer().then(function (bytes) { return WebAssembly.instantiate(bytes, imports); });
    }, function () {
      throw { kitText: url + ' could not be loaded (no answer from the server).' };
    }).then(function (result) {
      receiveInstance(result.instance, result.module);
    }, function (error) {
      if (!(error && error.kitText)) console.error(error);
      cannotStart(error && error.kitText ? error.kitText : url + ' is not a program this browser can run.');
    });
    return {};  // the exports come later, through receiveInstance
  }

  window.Module = {
    locateFile: function (path) { return path; },
    print: function (text) { console.log(text); },
    printErr: function (text) { console.error(text); },
    instantiateWasm: instantiateWasm,
    onAbort: function (what) { failed('The program stopped: ' + String(what), true); },
    onExit: function (code) { kitWeb.programEnded(code); },
  };

  canvas.focus({ preventScroll: true });
  requestAnimationFrame(onDisplayFrame);
  if (window.location.protocol === 'file:') {
    // Browsers load no wasm from file: URLs.
    failed('This page was opened as a file, and browsers run no WebAssembly from files: serve its folder ' +
           'over HTTP (tools/web.sh, or python3 -m http.server in the folder) and open it from there.', false);
  } else if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    failed('This browser cannot run WebAssembly, so the program cannot start here.', false);
  } else {
    setStatus('Loading\u2026');
    const script = document.createElement('script');
    script.src = program + '.js';
    script.onerror = function () { cannotStart(script.getAttribute('src') + ' could not be loaded.'); };
    document.body.appendChild(script);
  }
})();
