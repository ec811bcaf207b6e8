// The kit's worker glue, its entry: the program runs here, in a worker of
// its own, so that however long it computes, the page's thread stays free
// to show its pictures and take its input. This file loads the worker's
// parts, gathers the functions the wasm calls into self.kitWeb, and
// starts the program when the page says so.
//
// It runs on the program's worker thread (started by kit-web.js), and
// loads, in order: kit-kinds.js (the kinds of the messages, input events
// and everything else that crosses to the page or the wasm), then its
// parts, each registering itself in kitWorkerParts: kit-worker-turns.js
// (the input queue and the program's turns), kit-worker-surface.js (the
// drawing surface in memory), kit-worker-text.js (text on it) and
// kit-worker-pictures.js (its pictures sent to the page), and then the
// band workers' pool, kit-bands.js. A file that cannot be loaded is named
// to the page, but for the pool, without which the program only computes
// without band workers. Everything is inside functions:
// the program's script shares this global scope.
//
// The release's mark (?v=...) on this script's URL goes on every file it
// loads (see kit-web.js).
const kitRelease = new URLSearchParams(self.location.search).get('v');
function kitOfRelease(file) { return kitRelease ? file + '?v=' + encodeURIComponent(kitRelease) : file; }
try {
  importScripts(kitOfRelease('kit-kinds.js'));
} catch (error) {
  // Without the table no kind has a name yet: this one is spelt out.
  postMessage({ kind: 'failed', text: 'The program cannot start: kit-kinds.js could not be loaded.', canRetry: true });
  throw error;
}
['turns', 'surface', 'text', 'pictures'].forEach(function (part) {
  const file = 'kit-worker-' + part + '.js';
  try {
    importScripts(kitOfRelease(file));
  } catch (error) {
    postMessage({ kind: self.kitKinds.message.failed, text: 'The program cannot start: ' + file + ' could not be loaded.',
                  canRetry: true });
    throw error;
  }
});
// The pool of band workers (kit-bands.js), for the programs that spread
// their frames over workers of their own; without it they compute every
// frame here.
try {
  importScripts(kitOfRelease('kit-bands.js'));
} catch (error) {
  console.error('kit-bands.js could not be loaded; the program computes its frames without band workers', error);
}
(function () {
  'use strict';

  const MESSAGE = self.kitKinds.message;
  const parts = self.kitWorkerParts;

  let program = 'program';
  let ended = false;

  function failed(text, canRetry) {
    if (ended) return;
    ended = true;
    postMessage({ kind: MESSAGE.failed, text: text, canRetry: canRetry });
  }
  function cannotStart(what) { failed('The program cannot start: ' + what, true); }

  // What the parts share: the kinds, and the counters the page mirrors into
  // window.kitPage for its tests, sent at most every COUNTERS_EVERY_MS
  // unless a picture carries them.
  const COUNTERS_EVERY_MS = 50;
  let countersPostedAt = -Infinity;
  const worker = {
    kinds: self.kitKinds,
    counters: {
      refreshes: 0,     // times the display buffer got the surface's picture
      bitmapCopies: 0,  // SetDIBitsToDevice calls
      turns: 0,         // turns the program gave the worker
    },
    // The counters went to the page just now (with a picture).
    countersPosted: function () { countersPostedAt = performance.now(); },
    postCountersWhenDue: function () {
      if (performance.now() - countersPostedAt < COUNTERS_EVERY_MS) return;
      countersPostedAt = performance.now();
      postMessage({ kind: MESSAGE.counters, counters: worker.counters });
    },
  };
  const turns = parts.turns(worker);
  const surface = parts.surface(worker);
  const text = parts.text(worker, surface);
  const pictures = parts.pictures(worker, surface);

  // ---- The kit's calls ----------------------------------------------------

  self.kitWeb = {
    programName: function () { return program; },

    openWindow: function (w, h) {
      surface.open(w, h);
      text.open();
      postMessage({ kind: MESSAGE.window, width: w, height: h });
    },

    setTitle: function (title) { postMessage({ kind: MESSAGE.title, text: title }); },

    turn: turns.turn,
    nextEvent: turns.nextEvent,

    showDialog: function (kind, caption, body) {
      postMessage({ kind: MESSAGE.dialog, box: { kind: kind, caption: caption, text: body } });
    },

    raiseCloseQuestion: function () { postMessage({ kind: MESSAGE.raise }); },

    programEnded: function (code) {
      if (ended) return;
      ended = true;
      postMessage({ kind: MESSAGE.counters, counters: worker.counters });
      postMessage({ kind: MESSAGE.ended, code: code });
    },

    clear: surface.clear,
    line: surface.line,
    ellipse: surface.ellipse,
    text: text.text,
    pixel: surface.pixel,
    putBitmap: surface.putBitmap,

    countBitmapCopy: function () { worker.counters.bitmapCopies++; },

    copyToDisplay: pictures.copyToDisplay,
  };

  // ---- Start ------------------------------------------------------------------

  // The program's wasm, fetched here so that a missing or broken file is
  // reported in words rather than only in the console.
  function instantiateWasm(imports, receiveInstance) {
    const url = program + '.wasm';
    fetch(kitOfRelease(url), { credentials: 'same-origin' }).then(function (response) {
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

  function start(message) {
    program = String(message.program);
    turns.setHidden(!!message.hidden);
    // A pinned calendar time: the C library's time() reads Date.now().
    if (typeof message.time === 'number' && Number.isFinite(message.time)) {
      const pinned = Math.trunc(message.time) * 1000;
      Date.now = function () { return pinned; };
    }
    if (typeof OffscreenCanvas !== 'function' || !new OffscreenCanvas(1, 1).getContext('2d')) {
      // The page's own check, for a browser that has it on the page only.
      failed('This browser cannot draw for the program in the background (no OffscreenCanvas), so the program ' +
             'cannot start here.', false);
      return;
    }
    self.Module = {
      locateFile: function (path) { return path; },
      print: function (line) { console.log(line); },
      printErr: function (line) { console.error(line); },
      instantiateWasm: instantiateWasm,
      onAbort: function (what) { failed('The program stopped: ' + String(what), true); },
      onExit: function (code) { self.kitWeb.programEnded(code); },
    };
    try {
      importScripts(kitOfRelease(program + '.js'));
    } catch (error) {
      // A script that cannot be fetched is a NetworkError; anything else was
      // thrown by the program's script as it ran.
      if (error && error.name === 'NetworkError') {
        cannotStart(program + '.js could not be loaded.');
      } else {
        console.error(error);
        failed('The program stopped: ' + String(error), true);
      }
    }
  }

  self.onmessage = function (e) {
    const message = e.data;
    if (message.kind === MESSAGE.input) {
      turns.queueInput(message.event, message.change);
    } else if (message.kind === MESSAGE.spare) {
      pictures.keepSpare(message.pixels);
    } else if (message.kind === MESSAGE.visibility) {
      turns.setHidden(message.hidden);
    } else if (message.kind === MESSAGE.start) {
      start(message);
    }
  };
  postMessage({ kind: MESSAGE.loaded });
})();
