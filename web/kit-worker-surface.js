// The worker's drawing surface: its picture in memory (RGBA bytes, as
// ImageData has them), and the clears, bitmaps, lines and ellipses drawn
// into it, in integer arithmetic so that every engine gives the same
// bytes. No frame ever reads a canvas back (that costs about 2 ms in every
// engine, and much more under load); only text is drawn by a canvas
// (kit-worker-text.js), through copyOf and copyRows below.
//
// A part of the worker's glue, run on the program's worker thread, the one
// thread that touches the surface: it registers kitWorkerParts.surface,
// which kit-worker.js calls once with the worker's shared state.
(function () {
  'use strict';

  const TRANSPARENT = 0xFFFFFFFF;
  const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

  // Coverage 0 ... 255 of a pixel whose centre lies `inside` pixels within
  // an edge (negative: outside), a one-pixel ramp centred on the edge.
  function coverage(inside) {
    if (inside >= 0.5) return 255;
    if (inside <= -0.5) return 0;
    return Math.round((inside + 0.5) * 255);
  }

  // The 32-bit word of an opaque 0x00BBGGRR colour in the copy.
  function wordOf(color) {
    if (littleEndian) return (0xFF000000 | color) >>> 0;
    return (((color & 0xFF) << 24) | (((color >>> 8) & 0xFF) << 16) | (((color >>> 16) & 0xFF) << 8) | 0xFF) >>> 0;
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

  // Returns the surface: open(w, h) makes a black w x h picture; the kit's
  // drawing calls clear, line, ellipse, pixel and putBitmap act on it;
  // clippedBox, copyOf and copyRows serve the text; bytes() is the picture
  // itself (w * h * 4 bytes), for the display.
  (self.kitWorkerParts = self.kitWorkerParts || {}).surface = function () {
    let width = 0;
    let height = 0;
    let copy = null;       // width * height * 4 bytes
    let copyWords = null;  // the same, a 32-bit word per pixel

    function open(w, h) {
      width = w;
      height = h;
      copy = new Uint8ClampedArray(w * h * 4);
      copyWords = new Uint32Array(copy.buffer);
      copyWords.fill(littleEndian ? 0xFF000000 : 0x000000FF);
    }

    // The whole pixels of the box (any numbers) on the surface; null when
    // none.
    function clippedBox(x0, y0, x1, y1) {
      const left = Math.max(0, Math.floor(Math.min(x0, x1)));
      const top = Math.max(0, Math.floor(Math.min(y0, y1)));
      const right = Math.min(width, Math.ceil(Math.max(x0, x1)));
      const bottom = Math.min(height, Math.ceil(Math.max(y0, y1)));
      return left < right && top < bottom ? { x0: left, y0: top, x1: right, y1: bottom } : null;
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

    return {
      open: open,
      clippedBox: clippedBox,
      copyOf: copyOf,
      copyRows: copyRows,
      bytes: function () { return copy; },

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

      // Reads one surface pixel.
      pixel: function (x, y) {
        const i = 4 * (y * width + x);
        return (copy[i] | (copy[i + 1] << 8) | (copy[i + 2] << 16)) >>> 0;
      },

      // Puts RGBA rows from the module's memory onto the surface at (x, y).
      putBitmap: function (memory, offset, w, h, x, y) {
        copyRows(new Uint8Array(memory, offset, w * h * 4), w, h, x, y);
      },
    };
  };
})();
