// The kit's worker glue: the program runs here, in a worker of its own, so
// that however long it computes, the page's thread stays free to show its
// pictures and take its input. This file keeps the drawing surface (an
// OffscreenCanvas) and its picture in memory, the program's input queue
// and its turns, and starts the program; window.kitWeb of the page's glue
// (kit-web.js) is self.kitWeb here, the functions the wasm calls.
//
// The messages to and from the page, the input events and every other
// kind that crosses to the page or the wasm are named in kit-kinds.js,
// loaded first. Everything is inside one function: the program's script
// shares this global scope.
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
(function () {
  'use strict';

  const MESSAGE = self.kitKinds.message;
  const EVENT = self.kitKinds.event;
  const TURN = self.kitKinds.turn;
  const TEXT_FLAG = self.kitKinds.textFlag;

  let program = 'program';
  let ended = false;

  // What the page mirrors into window.kitPage for its tests.
  const counters = {
    refreshes: 0,     // times the display buffer got the surface's picture
    bitmapCopies: 0,  // SetDIBitsToDevice calls
    turns: 0,         // turns the program gave the worker
  };
  let countersPostedAt = -Infinity;
  const COUNTERS_EVERY_MS = 50;
  function postCounters() {
    countersPostedAt = performance.now();
    postMessage({ kind: MESSAGE.counters, counters: counters });
  }

  function failed(text, canRetry) {
    if (ended) return;
    ended = true;
    postMessage({ kind: MESSAGE.failed, text: text, canRetry: canRetry });
  }
  function cannotStart(what) { failed('The program cannot start: ' + what, true); }

  // ---- Surfaces -----------------------------------------------------------

  // The drawing surface: an OffscreenCanvas kept in main memory
  // (willReadFrequently), since the frames come from wasm memory with
  // putImageData, which WebKit does ten times slower on a GL canvas.
  let surface = null;
  let ctx = null;
  let width = 0;
  let height = 0;

  // The surface's picture in memory (RGBA bytes, as getImageData gives
  // them), from which each refresh takes the display buffer's picture.
  // Reading a whole canvas back costs about 2 ms in every engine, so the
  // copy is kept up to date where the kit knows the pixels: a clear fills
  // it and a bitmap is copied into it. What the canvas draws itself (lines,
  // ellipses, text) is only marked: `stale` is a rectangle that covers
  // every pixel the copy may lack, read back at the next refresh or pixel
  // read. A frame that came as a bitmap thus costs its refresh a small
  // read back, or none.
  let copy = null;       // width * height * 4 bytes
  let copyWords = null;  // the same, a 32-bit word per pixel
  let stale = null;      // { x0, y0, x1, y1 }, x1 and y1 exclusive; null: none
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

  // The whole pixels of the box (any numbers) on the surface; null when
  // none.
  function clippedBox(x0, y0, x1, y1) {
    const left = Math.max(0, Math.floor(Math.min(x0, x1)));
    const top = Math.max(0, Math.floor(Math.min(y0, y1)));
    const right = Math.min(width, Math.ceil(Math.max(x0, x1)));
    const bottom = Math.min(height, Math.ceil(Math.max(y0, y1)));
    return left < right && top < bottom ? { x0: left, y0: top, x1: right, y1: bottom } : null;
  }

  // Marks the pixels of the box (any numbers) as drawn by the canvas.
  function markStale(x0, y0, x1, y1) {
    const box = clippedBox(x0, y0, x1, y1);
    if (!box) return;
    if (!stale) {
      stale = box;
    } else {
      stale.x0 = Math.min(stale.x0, box.x0);
      stale.y0 = Math.min(stale.y0, box.y0);
      stale.x1 = Math.max(stale.x1, box.x1);
      stale.y1 = Math.max(stale.y1, box.y1);
    }
  }

  // Marks what the pen draws from (x0, y0) to (x1, y1) as drawn by the
  // canvas: its reach round the centre line, with a pixel of antialiasing
  // to spare.
  function markPenStale(x0, y0, x1, y1, penWidth) {
    const reach = Math.max(1, penWidth) / 2 + 2;
    markStale(Math.min(x0, x1) - reach, Math.min(y0, y1) - reach, Math.max(x0, x1) + 1 + reach,
              Math.max(y0, y1) + 1 + reach);
  }

  // The copy's pixels of a box, as ImageData of their own.
  function copyOf(box) {
    const w = box.x1 - box.x0, h = box.y1 - box.y0;
    const pixels = new Uint8ClampedArray(w * h * 4);
    for (let row = 0; row < h; row++) {
      const from = ((box.y0 + row) * width + box.x0) * 4;
      pixels.set(copy.subarray(from, from + w * 4), row * w * 4);
    }
    return new ImageData(pixels, w, h);
  }

  // The scratch canvas, at least w x h, on which text is drawn: reading a
  // small canvas back is cheap, while reading even a small box of the
  // surface back costs Firefox a snapshot of all of it.
  let scratch = null;
  function scratchOf(w, h) {
    const has = scratch ? scratch.canvas : { width: 0, height: 0 };
    if (has.width < w || has.height < h) {
      const canvas = new OffscreenCanvas(Math.max(w, has.width), Math.max(h, has.height));
      scratch = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
    }
    return scratch;
  }

  // Copies RGBA rows (rowWidth pixels a row, from the first of them) onto
  // the copy at (x, y), clipped to the surface.
  function copyRows(pixels, rowWidth, rows, x, y) {
    const left = Math.max(0, x), right = Math.min(width, x + rowWidth);
    const top = Math.max(0, y), bottom = Math.min(height, y + rows);
    if (!(left < right && top < bottom)) return;
    if (left === 0 && right === width && rowWidth === width) {
      copy.set(pixels.subarray((top - y) * rowWidth * 4, (bottom - y) * rowWidth * 4), top * width * 4);
      return;
    }
    for (let row = top; row < bottom; row++) {
      const from = ((row - y) * rowWidth + (left - x)) * 4;
      copy.set(pixels.subarray(from, from + (right - left) * 4), (row * width + left) * 4);
    }
  }

  // Buffers of a picture's size that the page has sent back. Fresh memory
  // costs a page fault per 4 KiB when it is first written, far more than
  // the copy itself, so the pictures' buffers go round and are used again.
  const spares = [];
  const SPARES_KEPT = 4;
  function takeSpare() {
    while (spares.length > 0) {
      const spare = spares.pop();
      if (spare.byteLength === copy.byteLength) return new Uint8ClampedArray(spare);
    }
    return new Uint8ClampedArray(copy.length);
  }
  function keepSpare(buffer) {
    if (spares.length < SPARES_KEPT) spares.push(buffer);
  }

  // Brings the copy up to date with the canvas.
  function freshen() {
    if (!stale) return;
    const box = stale;
    stale = null;
    const w = box.x1 - box.x0, h = box.y1 - box.y0;
    copyRows(ctx.getImageData(box.x0, box.y0, w, h).data, w, h, box.x0, box.y0);
  }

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

  // ---- Input ----------------------------------------------------------------

  // Input events for the program (kitKinds.event), taken in order at its
  // next turn. A move replaces a move queued just before it; a press or a
  // release (change) keeps its own place and position.
  const events = [];
  let lastMove = null;
  function queueInput(event, change) {
    const last = events[events.length - 1];
    if (event[0] === EVENT.mouse && !change && last && last === lastMove) {
      last[1] = event[1];
      last[2] = event[2];
      return;
    }
    events.push(event);
    lastMove = event[0] === EVENT.mouse && !change ? event : null;
  }

  // ---- Turns ------------------------------------------------------------------

  // When the program takes its turns is decided in kit/web/backend_web.cpp
  // (the list at its top); this part ends them: a timer turn after its
  // time, a plain turn as soon as the worker has handled what waits. While
  // the page is hidden no turn ends.
  //
  // A plain turn is a MessageChannel message while those come back
  // promptly, as in Chromium and Firefox. In WebKit a worker's port
  // messages pass through the page's thread and wait behind its paint
  // (about 2 ms a turn there); then plain turns are zero timers, with a
  // message every fourth turn: a timer set from five nested timers is
  // clamped to 4 ms, and a message's task starts the count afresh.
  const SLOW_MESSAGE_MS = 0.5;  // a message turn's average wait beyond which timers take over
  const TIMERS_IN_A_ROW = 3;    // nested timers before the next message turn
  const channel = new MessageChannel();
  const macrotaskWaiters = [];
  channel.port1.onmessage = function () {
    const resume = macrotaskWaiters.shift();
    if (resume) resume();
  };
  let messageWait = 0;     // the recent message turns' average wait, in ms
  let timersInARow = 0;
  function plainTurn(resume) {
    if (messageWait > SLOW_MESSAGE_MS && timersInARow < TIMERS_IN_A_ROW) {
      timersInARow++;
      setTimeout(resume, 0);
      return;
    }
    timersInARow = 0;
    const sent = performance.now();
    macrotaskWaiters.push(function () {
      messageWait += (performance.now() - sent - messageWait) * 0.2;
      resume();
    });
    channel.port2.postMessage(0);
  }

  let hidden = false;
  let heldTurns = [];
  function whenVisible(resolve) {
    if (!hidden) {
      resolve();
    } else {
      if (heldTurns.length === 0) postMessage({ kind: MESSAGE.paused, paused: true });
      heldTurns.push(resolve);
    }
  }
  function setHidden(now) {
    hidden = now;
    if (hidden) return;
    const held = heldTurns;
    heldTurns = [];
    if (held.length > 0) postMessage({ kind: MESSAGE.paused, paused: false });
    held.forEach(function (resolve) { resolve(); });
  }

  function turn(kind, milliseconds) {
    counters.turns++;
    if (performance.now() - countersPostedAt >= COUNTERS_EVERY_MS) postCounters();
    return new Promise(function (resolve) {
      const resume = function () { whenVisible(resolve); };
      if (kind === TURN.timer) {
        timersInARow++;
        setTimeout(resume, milliseconds);
      } else {
        plainTurn(resume);
      }
    });
  }

  // ---- The kit's calls ----------------------------------------------------

  self.kitWeb = {
    programName: function () { return program; },

    openWindow: function (w, h) {
      width = w;
      height = h;
      surface = new OffscreenCanvas(w, h);
      ctx = surface.getContext('2d', { alpha: false, willReadFrequently: true });
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, w, h);
      copy = new Uint8ClampedArray(w * h * 4);
      copyWords = new Uint32Array(copy.buffer);
      copyWords.fill(littleEndian ? 0xFF000000 : 0x000000FF);
      postMessage({ kind: MESSAGE.window, width: w, height: h });
    },

    setTitle: function (text) { postMessage({ kind: MESSAGE.title, text: text }); },

    turn: turn,

    nextEvent: function () {
      const event = events.shift();
      if (event === lastMove) lastMove = null;
      return event;
    },

    showDialog: function (kind, caption, text) {
      postMessage({ kind: MESSAGE.dialog, box: { kind: kind, caption: caption, text: text } });
    },

    raiseCloseQuestion: function () { postMessage({ kind: MESSAGE.raise }); },

    programEnded: function (code) {
      if (ended) return;
      ended = true;
      postMessage({ kind: MESSAGE.counters, counters: counters });
      postMessage({ kind: MESSAGE.ended, code: code });
    },

    clear: function (color) {
      ctx.fillStyle = cssColor(color);
      ctx.fillRect(0, 0, width, height);
      if (littleEndian) {
        copyWords.fill((0xFF000000 | color) >>> 0);
        stale = null;
      } else {
        markStale(0, 0, width, height);
      }
    },

    // A segment with the pen: round caps; pixel (x, y) is the unit square
    // whose centre is (x + 0.5, y + 0.5).
    line: function (x0, y0, x1, y1, penWidth, color) {
      markPenStale(x0, y0, x1, y1, penWidth);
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
      markPenStale(x0, y0, x1, y1, penWidth);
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
    // width the asked width. It is drawn on the scratch canvas over the
    // pixels below it, then put onto the surface and into the copy.
    text: function (x, y, bytes, familyBytes, cellHeight, averageWidth, weight, flags, color) {
      const text = cp1251.decode(bytes);
      const family = cp1251.decode(familyBytes) || 'Arial';
      const bold = weight >= 600;
      const italic = (flags & TEXT_FLAG.italic) !== 0;
      const unit = unitMetrics(family, bold, italic);
      const em = cellHeight / unit.cell;
      const stretch = averageWidth > 0 ? averageWidth / unit.average / em : 1;
      const font = fontString(family, em, bold, italic);
      const baseline = y + unit.ascent * em;
      // The ink's box, and a generous em round it: glyphs may reach beyond
      // their advance and the font's ascent (italics, accents).
      ctx.save();
      ctx.font = font;
      const m = ctx.measureText(text);
      ctx.restore();
      const advance = m.width;
      const left = Math.min(0, -(m.actualBoundingBoxLeft || 0));
      const right = Math.max(advance, m.actualBoundingBoxRight || 0);
      const above = Math.max(unit.ascent * em, m.actualBoundingBoxAscent || 0);
      const below = Math.max(cellHeight - unit.ascent * em, m.actualBoundingBoxDescent || 0);
      const box = clippedBox(x + (left - em) * stretch - 2, baseline - above - em - 2,
                             x + (right + em) * stretch + 2, baseline + below + em + 2);
      if (!box) return;  // wholly off the surface
      freshen();
      const w = box.x1 - box.x0, h = box.y1 - box.y0;
      const pad = scratchOf(w, h);
      pad.putImageData(copyOf(box), 0, 0);
      pad.save();
      pad.font = font;
      pad.fillStyle = cssColor(color);
      pad.textBaseline = 'alphabetic';
      pad.textAlign = 'left';
      // A whole-pixel shift: the glyphs fall on the same fractions of a
      // pixel as on the surface.
      pad.setTransform(stretch, 0, 0, 1, x - box.x0, baseline - box.y0);
      pad.fillText(text, 0, 0);
      if (flags & (TEXT_FLAG.underline | TEXT_FLAG.strikeout)) {
        const thickness = Math.max(1, cellHeight / 20);
        if (flags & TEXT_FLAG.underline) pad.fillRect(0, thickness, advance, thickness);
        if (flags & TEXT_FLAG.strikeout) pad.fillRect(0, -unit.ascent * em / 3 - thickness / 2, advance, thickness);
      }
      pad.restore();
      const drawn = pad.getImageData(0, 0, w, h);
      ctx.putImageData(drawn, box.x0, box.y0);
      copyRows(drawn.data, w, h, box.x0, box.y0);
    },

    // Reads one surface pixel.
    pixel: function (x, y) {
      freshen();
      const i = 4 * (y * width + x);
      return (copy[i] | (copy[i + 1] << 8) | (copy[i + 2] << 16)) >>> 0;
    },

    // Puts RGBA rows from the module's memory onto the surface at (x, y).
    putBitmap: function (memory, offset, w, h, x, y) {
      const pixels = new Uint8ClampedArray(memory, offset, w * h * 4);
      ctx.putImageData(new ImageData(pixels, w, h), x, y);
      copyRows(pixels, w, h, x, y);
      if (stale && x <= stale.x0 && y <= stale.y0 && x + w >= stale.x1 && y + h >= stale.y1) stale = null;
    },

    countBitmapCopy: function () { counters.bitmapCopies++; },

    // The surface's picture goes to the display buffer, which is the
    // page's: the bytes move to it without a copy, it shows the newest
    // picture at its next display frame, and sends the bytes back.
    copyToDisplay: function () {
      freshen();
      const picture = takeSpare();
      picture.set(copy);
      counters.refreshes++;
      countersPostedAt = performance.now();
      postMessage({ kind: MESSAGE.picture, pixels: picture.buffer, counters: counters }, [picture.buffer]);
    },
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
    hidden = !!message.hidden;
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
      print: function (text) { console.log(text); },
      printErr: function (text) { console.error(text); },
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
      queueInput(message.event, message.change);
    } else if (message.kind === MESSAGE.spare) {
      keepSpare(message.pixels);
    } else if (message.kind === MESSAGE.visibility) {
      setHidden(message.hidden);
    } else if (message.kind === MESSAGE.start) {
      start(message);
    }
  };
  postMessage({ kind: MESSAGE.loaded });
})();
