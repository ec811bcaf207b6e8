// The kit's page glue, its entry: it builds the window frame on the page,
// wires the page's parts to it, and starts the program in a worker of its
// own (kit-worker.js, which draws and runs the program), passing the
// worker's messages to the parts.
//
// A program page has <body data-program="NAME"> and an empty
// <div id="window" data-width="W" data-height="H" data-keys="Space">, which
// this script fills with the window frame (#title, #close, #canvas, the
// on-screen keys #keys with one #key-<name> button per declared key,
// #status, #run-again, #save, #fullscreen) and the dialog (#dialog with
// #dialog-caption, #dialog-text, #dialog-ok, #dialog-cancel). It then
// starts the worker, which loads NAME.js and NAME.wasm; the page's state
// for tests is window.kitPage. It runs on the page's main thread, right
// after the empty frame, so the frame is complete before the page first
// paints.
//
// The page loads before it, in this order: kit-kinds.js (the kinds of the
// messages, input events and boxes it shares with the worker and the
// wasm), then its parts, each registering itself in kitPageParts:
// kit-fit.js (the canvas's shown size), kit-display.js (the pictures on the
// canvas), kit-input.js (pointer and keys), kit-dialog.js (message boxes
// and the close question), kit-save.js (Save picture) and
// kit-fullscreen.js (full screen). A file that did not load is named in the
// status line.
(function () {
  'use strict';

  const KINDS = self.kitKinds || null;  // null: kit-kinds.js did not load (reported at the start)
  const MESSAGE = KINDS ? KINDS.message : {};
  const PARTS = ['fit', 'display', 'input', 'dialog', 'save', 'fullscreen'];  // in the order they are wired
  const parts = self.kitPageParts || {};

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
    pointer: null,       // [x, y, buttons]: the pointer as the program was last told of it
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

  const setStatus = function (text) { status.textContent = text; };

  // The program's worker, and whether the program has ended (or could not
  // start): from then on nothing more goes to it.
  let worker = null;
  let ended = false;
  function post(message, transfer) {
    if (worker && !ended) worker.postMessage(message, transfer || []);
  }
  function pageHidden() { return document.visibilityState === 'hidden'; }

  // What the parts share: the page's elements and state, the way to the
  // worker, and each other (page.fit, page.display, ... once wired).
  const page = {
    kinds: KINDS,
    program: program,
    kitPage: kitPage,
    frame: frame,
    canvas: canvas,
    closeButton: closeButton,
    saveButton: saveButton,
    fullscreenButton: byId('fullscreen'),
    keys: pageKeys,
    keyCode: keyCode,
    setStatus: setStatus,
    post: post,
    // Sends an input event (kitKinds.event) to the program; change: a
    // button's press or release.
    send: function (event, change) { post({ kind: MESSAGE.input, event: event, change: !!change }); },
    ended: function () { return ended; },
    hidden: pageHidden,
  };
  const missingPart = PARTS.filter(function (name) { return typeof parts[name] !== 'function'; })[0];
  const wired = KINDS !== null && missingPart === undefined;
  if (wired) {
    PARTS.forEach(function (name) { page[name] = parts[name](page); });
  }

  // ---- Messages from the worker ----------------------------------------

  function mirror(counters) {
    kitPage.refreshes = counters.refreshes;
    kitPage.bitmapCopies = counters.bitmapCopies;
    kitPage.turns = counters.turns;
  }

  function openWindow(w, h) {
    canvas.width = w;
    canvas.height = h;
    page.fit.layout();
    page.display.open(w, h);
    saveButton.disabled = false;
    setStatus('Running.');
    canvas.focus({ preventScroll: true });
  }

  function programEnded(code) {
    if (page.display.isOpen()) page.display.present();  // the last picture stays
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
        page.display.take(message.pixels);
        page.display.presentNow();
        break;
      case MESSAGE.counters:
        mirror(message.counters);
        break;
      case MESSAGE.dialog:
        page.dialog.show(message.box);
        break;
      case MESSAGE.raise:
        page.dialog.raiseCloseQuestion();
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
  if (window.location.protocol === 'file:') {
    // Browsers load no wasm from file: URLs.
    failed('This page was opened as a file, and browsers run no WebAssembly from files: serve its folder ' +
           'over HTTP (tools/web.sh, or python3 -m http.server in the folder) and open it from there.', false);
  } else if (!KINDS) {
    cannotStart('kit-kinds.js could not be loaded.');
  } else if (!wired) {
    cannotStart('kit-' + missingPart + '.js could not be loaded.');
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
