// The kit's worker glue: the program runs here, in a worker of its own, so
// that however long it computes, the page's thread stays free to show its
// pictures and take its input. This file keeps the drawing surface and the
// display buffer (OffscreenCanvas), the program's input queue and its
// turns, and starts the program; window.kitWeb of the page's glue
// (kit-web.js) is self.kitWeb here, the functions the wasm calls.
//
// Messages from the page: {kind: 'start', program, time, hidden},
// {kind: 'input', event, change}, {kind: 'visibility', hidden}.
// Messages to the page: {kind: 'window', width, height}, {kind: 'title'},
// {kind: 'picture', bitmap, counters}, {kind: 'counters', counters},
// {kind: 'dialog', box}, {kind: 'raise'}, {kind: 'paused', paused},
// {kind: 'ended', code}, {kind: 'failed', text, canRetry}.
// Everything is inside one function: the program's script shares this
// global scope.
(function () {
  'use strict';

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
    postMessage({ kind: 'counters', counters: counters });
  }

  function failed(text, canRetry) {
    if (ended) return;
    ended = true;
    postMessage({ kind: 'failed', text: text, canRetry: canRetry });
  }
  function cannotStart(what) { failed('The program cannot start: ' + what, true); }

  // ---- Surfaces -----------------------------------------------------------

  // The drawing surface, and the display buffer filled from it at each
  // refresh. Both are kept in main memory (willReadFrequently): the frames
  // come from wasm memory with putImageData and go canvas to canvas at every
  // refresh, which WebKit does ten times slower on a GL canvas. The buffer's
  // picture goes to the page as an ImageBitmap, which moves without a copy.
  let surface = null;
  let ctx = null;
  let bufferCanvas = null;
  let buffer = null;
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

  // ---- Input ----------------------------------------------------------------

  // Input events for the program, taken in order at its next turn:
  // [1, x, y, buttons], [2, virtualKey, down], [3] close request,
  // [4, abort] close answer. A move replaces a move queued just before it; a
  // press or a release (change) keeps its own place and position.
  const events = [];
  let lastMove = null;
  function queueInput(event, change) {
    const last = events[events.length - 1];
    if (event[0] === 1 && !change && last && last === lastMove) {
      last[1] = event[1];
      last[2] = event[2];
      return;
    }
    events.push(event);
    lastMove = event[0] === 1 && !change ? event : null;
  }

  // ---- Turns ------------------------------------------------------------------

  // When the program takes its turns is decided in kit/web/backend_web.cpp
  // (the list at its top); this part ends them. A plain turn ends in the
  // next MessageChannel message, which is not clamped like a nested
  // setTimeout(0); a timer turn after its time. While the page is hidden no
  // turn ends.
  const TURN_MACROTASK = 0, TURN_TIMER = 1;
  const channel = new MessageChannel();
  const macrotaskWaiters = [];
  channel.port1.onmessage = function () {
    const resume = macrotaskWaiters.shift();
    if (resume) resume();
  };

  let hidden = false;
  let heldTurns = [];
  function whenVisible(resolve) {
    if (!hidden) {
      resolve();
    } else {
      if (heldTurns.length === 0) postMessage({ kind: 'paused', paused: true });
      heldTurns.push(resolve);
    }
  }
  function setHidden(now) {
    hidden = now;
    if (hidden) return;
    const held = heldTurns;
    heldTurns = [];
    if (held.length > 0) postMessage({ kind: 'paused', paused: false });
    held.forEach(function (resolve) { resolve(); });
  }

  function turn(kind, milliseconds) {
    counters.turns++;
    if (performance.now() - countersPostedAt >= COUNTERS_EVERY_MS) postCounters();
    return new Promise(function (resolve) {
      const resume = function () { whenVisible(resolve); };
      if (kind === TURN_TIMER) {
        setTimeout(resume, milliseconds);
      } else {
        macrotaskWaiters.push(resume);
        channel.port2.postMessage(0);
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
      bufferCanvas = new OffscreenCanvas(w, h);
      buffer = bufferCanvas.getContext('2d', { alpha: false, willReadFrequently: true });
      postMessage({ kind: 'window', width: w, height: h });
    },

    setTitle: function (text) { postMessage({ kind: 'title', text: text }); },

    turn: turn,

    nextEvent: function () {
      const event = events.shift();
      if (event === lastMove) lastMove = null;
      return event;
    },

    showDialog: function (kind, caption, text) {
      postMessage({ kind: 'dialog', box: { kind: kind, caption: caption, text: text } });
    },

    raiseCloseQuestion: function () { postMessage({ kind: 'raise' }); },

    programEnded: function (code) {
      if (ended) return;
      ended = true;
      postMessage({ kind: 'counters', counters: counters });
      postMessage({ kind: 'ended', code: code });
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
    putBitmap: function (memory, offset, w, h, x, y) {
      surfaceChanges();
      const pixels = new Uint8ClampedArray(memory, offset, w * h * 4);
      ctx.putImageData(new ImageData(pixels, w, h), x, y);
    },

    countBitmapCopy: function () { counters.bitmapCopies++; },

    // The surface's picture goes to the buffer, and from there to the page,
    // which shows the newest one at its next display frame.
    copyToDisplay: function () {
      buffer.drawImage(surface, 0, 0);
      counters.refreshes++;
      const bitmap = bufferCanvas.transferToImageBitmap();
      countersPostedAt = performance.now();
      postMessage({ kind: 'picture', bitmap: bitmap, counters: counters }, [bitmap]);
    },
  };

  // ---- Start ------------------------------------------------------------------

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

  function start(message) {
    program = String(message.program);
    hidden = !!message.hidden;
    // A pinned calendar time: the C library's time() reads Date.now().
    if (typeof message.time === 'number' && Number.isFinite(message.time)) {
      const pinned = Math.trunc(message.time) * 1000;
      Date.now = function () { return pinned; };
    }
    if (typeof OffscreenCanvas !== 'function' || !new OffscreenCanvas(1, 1).getContext('2d')) {
      failed('This browser cannot draw for the program (no OffscreenCanvas in workers), so it cannot run here.',
             false);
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
      importScripts(program + '.js');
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
    if (message.kind === 'input') {
      queueInput(message.event, message.change);
    } else if (message.kind === 'visibility') {
      setHidden(message.hidden);
    } else if (message.kind === 'start') {
      start(message);
    }
  };
  postMessage({ kind: 'loaded' });
})();
