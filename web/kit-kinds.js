// The kinds of everything that passes between the program's side of the
// kit (kit/web/backend_web.cpp, in wasm), its worker (kit-worker.js) and
// the page (kit-web.js): this one table names them, and all three read it.
// The worker loads it before the program starts, and the wasm asks it for
// each number it needs (kitweb_kind), so a kind renamed or renumbered here
// changes every side at once, and a name one side misspells fails loudly.
(function (scope) {
  'use strict';

  function table(entries) { return Object.freeze(entries); }

  scope.kitKinds = table({
    // Input events, page -> worker -> program, as arrays [kind, a, b, c]:
    // [mouse, x, y, buttons] (bit 0 left, 1 right, 2 middle),
    // [key, virtualKey, down], [closeRequest], [closeAnswer, abort].
    event: table({ mouse: 1, key: 2, closeRequest: 3, closeAnswer: 4 }),

    // The boxes the program asks the page to show: an error box has OK
    // alone; the close question has OK and Cancel, and its answer comes
    // back as a closeAnswer event.
    dialog: table({ errorBox: 0, closeQuestion: 1 }),

    // How a turn of the worker ends: as soon as what waits is handled
    // (macrotask), or after the given milliseconds (timer).
    turn: table({ macrotask: 0, timer: 1 }),

    // Font flags of a text call, a bit each.
    textFlag: table({ italic: 1, underline: 2, strikeout: 4 }),

    // The page's and the worker's messages, {kind, ...}.
    message: table({
      // page -> worker
      start: 'start',            // {program, time, hidden}
      input: 'input',            // {event, change}: change is a press or a release
      visibility: 'visibility',  // {hidden}
      spare: 'spare',            // {pixels}: a picture's buffer, for a later one
      // worker -> page
      loaded: 'loaded',          // the worker's script runs
      window: 'window',          // {width, height}
      title: 'title',            // {text}
      picture: 'picture',        // {pixels (RGBA bytes), counters}
      counters: 'counters',      // {counters}
      dialog: 'dialog',          // {box: {kind, caption, text}}
      raise: 'raise',            // bring the open close question to the front
      paused: 'paused',          // {paused}
      ended: 'ended',            // {code}
      failed: 'failed',          // {text, canRetry}
    }),
  });
})(self);
