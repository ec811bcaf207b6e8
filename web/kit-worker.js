// The kit's worker glue: the program runs here, in a worker of its own, so
// that however long it computes, the page's thread stays free to show its
// pictures and take its input. This file keeps the drawing surface (its
// picture in memory, drawn into here), the program's input queue and its
// turns, and starts the program; window.kitWeb of the page's glue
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

  // The drawing surface is its picture in memory (RGBA bytes, as ImageData
  // has them): clears, bitmaps, lines and ellipses are drawn into it here,
  // so no frame ever reads a canvas back (that costs about 2 ms in every
  // engine, and much more under load). Only text is drawn by a canvas: on a
  // small scratch canvas, over the pixels below it, and put back into the
  // copy. The OffscreenCanvas `ctx` only measures text.
  let surface = null;
  let ctx = null;
  let width = 0;
  let height = 0;
  let copy = null;       // width * height * 4 bytes
  let copyWords = null;  // the same, a 32-bit word per pixel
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

  // The 32-bit word of an opaque 0x00BBGGRR colour in the copy.
  function wordOf(color) {
    if (littleEndian) return (0xFF000000 | color) >>> 0;
    return (((color & 0xFF) << 24) | (((color >>> 8) & 0xFF) << 16) | (((color >>> 16) & 0xFF) << 8) | 0xFF) >>> 0;
  }

  // Puts the colour over pixel i with coverage a (0 ... 255): each channel
  // (colour * a + below * (255 - a)) / 255 rounded, in integers, so every
  // engine gives the same bytes.
  function blend(i, color, word, a) {
    if (a >= 255) {
      copyWords[i] = word;
      return;
    }
    const at = 4 * i, rest = 255 - a;
    copy[at] = (((color & 0xFF) * a + copy[at] * rest + 127) / 255) | 0;
    copy[at + 1] = ((((color >>> 8) & 0xFF) * a + copy[at + 1] * rest + 127) / 255) | 0;
    copy[at + 2] = ((((color >>> 16) & 0xFF) * a + copy[at + 2] * rest + 127) / 255) | 0;
  }

  // Coverage 0 ... 255 of a pixel whose centre lies `inside` pixels within
  // an edge (negative: outside), a one-pixel ramp centred on the edge.
  function coverage(inside) {
    if (inside >= 0.5) return 255;
    if (inside <= -0.5) return 0;
    return Math.round((inside + 0.5) * 255);
  }

  // A segment with a pen wider than one pixel: the pixels within half the
  // pen's width of the segment from centre (x0, y0) to (x1, y1) (round
  // caps), with a one-pixel antialiased rim.
  function capsule(x0, y0, x1, y1, radius, color) {
    const box = clippedBox(Math.min(x0, x1) - radius - 1, Math.min(y0, y1) - radius - 1,
                           Math.max(x0, x1) + radius + 1, Math.max(y0, y1) + radius + 1);
    if (!box) return;
    const word = wordOf(color);
    const dx = x1 - x0, dy = y1 - y0;
    const length2 = dx * dx + dy * dy;
    for (let y = box.y0; y < box.y1; y++) {
      const py = y + 0.5 - y0;
      for (let x = box.x0; x < box.x1; x++) {
        const px = x + 0.5 - x0;
        let t = length2 > 0 ? (px * dx + py * dy) / length2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const ex = px - t * dx, ey = py - t * dy;
        const a = coverage(radius - Math.sqrt(ex * ex + ey * ey));
        if (a > 0) blend(y * width + x, color, word, a);
      }
    }
  }

  // The signed distance (in pixels, negative inside) of (px, py), relative
  // to the centre, from the ellipse of radii rx, ry: the level-set value
  // over its gradient, exact on circles.
  function ellipseDistance(px, py, rx, ry) {
    const u = px / rx, v = py / ry;
    const k = Math.sqrt(u * u + v * v);
    const gradient = Math.sqrt(u * u / (rx * rx) + v * v / (ry * ry));
    if (gradient === 0) return -Math.min(rx, ry);
    return (k - 1) * k / gradient;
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

  // The scratch canvas, at least w x h, on which text is drawn.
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
      surface = new OffscreenCanvas(1, 1);  // measures text only
      ctx = surface.getContext('2d', { alpha: false });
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
      copyWords.fill(wordOf(color));
    },

    // A segment with the pen: round caps; pixel (x, y) is the unit square
    // whose centre is (x + 0.5, y + 0.5).
    line: function (x0, y0, x1, y1, penWidth, color) {
      if (penWidth <= 1) {
        // One pixel wide: the pixels of the line (Bresenham), whole pixels
        // in the pen colour, as a one-pixel pen draws on the desktop. The
        // steps are bounded: off the surface they only move on.
        const word = wordOf(color);
        let dx = Math.abs(x1 - x0), dy = -Math.abs(y1 - y0);
        const sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        let err = dx + dy, x = x0, y = y0;
        let steps = Math.max(dx, -dy);
        for (;;) {
          if (x >= 0 && x < width && y >= 0 && y < height) copyWords[y * width + x] = word;
          if (steps-- <= 0) break;
          const e2 = 2 * err;
          if (e2 >= dy) { err += dy; x += sx; }
          if (e2 <= dx) { err += dx; y += sy; }
        }
        return;
      }
      capsule(x0 + 0.5, y0 + 0.5, x1 + 0.5, y1 + 0.5, penWidth / 2, color);
    },

    // The ellipse inscribed in the box: filled, then outlined with the pen
    // (centred on the edge), each with a one-pixel antialiased rim.
    ellipse: function (x0, y0, x1, y1, penWidth, penColor, fill) {
      const rx = Math.abs(x1 - x0) / 2;
      const ry = Math.abs(y1 - y0) / 2;
      if (rx <= 0 || ry <= 0) return;
      const cx = (x0 + x1) / 2 + 0.5, cy = (y0 + y1) / 2 + 0.5;
      const pen = penColor !== TRANSPARENT ? penWidth / 2 : 0;
      const box = clippedBox(cx - rx - pen - 1, cy - ry - pen - 1, cx + rx + pen + 1, cy + ry + pen + 1);
      if (!box) return;
      const fillWord = wordOf(fill), penWord = wordOf(penColor);
      for (let y = box.y0; y < box.y1; y++) {
        for (let x = box.x0; x < box.x1; x++) {
          const d = ellipseDistance(x + 0.5 - cx, y + 0.5 - cy, rx, ry);
          const i = y * width + x;
          if (fill !== TRANSPARENT) {
            const a = coverage(-d);
            if (a > 0) blend(i, fill, fillWord, a);
          }
          if (pen > 0) {
            const a = coverage(pen - Math.abs(d));
            if (a > 0) blend(i, penColor, penWord, a);
          }
        }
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
      copyRows(pad.getImageData(0, 0, w, h).data, w, h, box.x0, box.y0);
    },

    // Reads one surface pixel.
    pixel: function (x, y) {
      const i = 4 * (y * width + x);
      return (copy[i] | (copy[i + 1] << 8) | (copy[i + 2] << 16)) >>> 0;
    },

    // Puts RGBA rows from the module's memory onto the surface at (x, y).
    putBitmap: function (memory, offset, w, h, x, y) {
      copyRows(new Uint8Array(memory, offset, w * h * 4), w, h, x, y);
    },

    countBitmapCopy: function () { counters.bitmapCopies++; },

    // The surface's picture goes to the display buffer, which is the
    // page's: the bytes move to it without a copy, it shows the newest
    // picture at its next display frame, and sends the bytes back.
    copyToDisplay: function () {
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
