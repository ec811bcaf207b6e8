// The worker's text: Windows-1251 text drawn onto the drawing surface
// (kit-worker-surface.js) in the font, cell height and average character
// width the kit asks for, as the desktop kit scales its fonts.
//
// A part of the worker's glue, run on the program's worker thread: it
// registers kitWorkerParts.text, which kit-worker.js calls once with the
// worker's shared state and the surface. Text is the one thing a canvas
// draws: on a small scratch canvas, over the surface's pixels below it,
// and put back into the surface; an OffscreenCanvas measures it.
(function () {
  'use strict';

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

  function fontString(family, size, bold, italic) {
    return (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + size + 'px "' + family.replace(/"/g, '') + '"';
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

  // Returns { open(), text(...) }: open makes the measuring canvas when the
  // window opens; text is the kit's text call.
  (self.kitWorkerParts = self.kitWorkerParts || {}).text = function (worker, surface) {
    const TEXT_FLAG = worker.kinds.textFlag;
    const cp1251 = new TextDecoder('windows-1251');
    let ctx = null;  // measures text only

    function open() {
      ctx = new OffscreenCanvas(1, 1).getContext('2d', { alpha: false });
    }

    const unitCache = new Map();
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

    // Windows-1251 text with its top-left corner at (x, y): the character
    // cell (ascent + descent) is the asked height and the average character
    // width the asked width. It is drawn on the scratch canvas over the
    // pixels below it, then put onto the surface.
    function text(x, y, bytes, familyBytes, cellHeight, averageWidth, weight, flags, color) {
      const string = cp1251.decode(bytes);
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
      const m = ctx.measureText(string);
      ctx.restore();
      const advance = m.width;
      const left = Math.min(0, -(m.actualBoundingBoxLeft || 0));
      const right = Math.max(advance, m.actualBoundingBoxRight || 0);
      const above = Math.max(unit.ascent * em, m.actualBoundingBoxAscent || 0);
      const below = Math.max(cellHeight - unit.ascent * em, m.actualBoundingBoxDescent || 0);
      const box = surface.clippedBox(x + (left - em) * stretch - 2, baseline - above - em - 2,
                                     x + (right + em) * stretch + 2, baseline + below + em + 2);
      if (!box) return;  // wholly off the surface
      const w = box.x1 - box.x0, h = box.y1 - box.y0;
      const pad = scratchOf(w, h);
      pad.putImageData(surface.copyOf(box), 0, 0);
      pad.save();
      pad.font = font;
      pad.fillStyle = cssColor(color);
      pad.textBaseline = 'alphabetic';
      pad.textAlign = 'left';
      // A whole-pixel shift: the glyphs fall on the same fractions of a
      // pixel as on the surface.
      pad.setTransform(stretch, 0, 0, 1, x - box.x0, baseline - box.y0);
      pad.fillText(string, 0, 0);
      if (flags & (TEXT_FLAG.underline | TEXT_FLAG.strikeout)) {
        const thickness = Math.max(1, cellHeight / 20);
        if (flags & TEXT_FLAG.underline) pad.fillRect(0, thickness, advance, thickness);
        if (flags & TEXT_FLAG.strikeout) pad.fillRect(0, -unit.ascent * em / 3 - thickness / 2, advance, thickness);
      }
      pad.restore();
      surface.copyRows(pad.getImageData(0, 0, w, h).data, w, h, box.x0, box.y0);
    }

    return { open: open, text: text };
  };
})();
