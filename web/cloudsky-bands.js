// A band worker of cloudsky in the browser: the program's part of
// cloudsky-bands.js, the script emcc makes of cloudsky/skybands.cpp
// (linked with --pre-js after band-worker.js, which handles the messages).
// Each frame the program's worker (cloudsky/skyframes.cpp) sends the
// frame's lattices and a band of rows; this answers with that band's field
// rows and its rows of the frame buffer (bottom row first, 3 bytes a
// pixel), computed by the program's own code.
//
// In: { width, height, counts (lattice bytes of octaves 1 ... 7),
// lattices, field, pixels } (field and pixels: buffers to fill, or null
// the first time). Out: { lattices, field, pixels }, all moved back.
(function () {
  'use strict';

  // Builds the kernel tables before the first band.
  kitBand.warmUp = function () { _skyBandRender(0, 0); };

  kitBand.frame = function (m) {
    const source = new Uint8Array(m.lattices);
    let offset = 0;
    for (let o = 1; o < m.counts.length; o++) {
      const count = m.counts[o];
      const at = _skyBandLattice(o, count);  // may grow the memory: HEAPU8 after it
      HEAPU8.set(source.subarray(offset, offset + count), at);
      offset += count;
    }
    _skyBandRender(m.rowBegin, m.rowEnd);
    const rows = m.rowEnd - m.rowBegin;
    const field = kitBand.reuse(m.field, rows * m.width);
    const pixels = kitBand.reuse(m.pixels, rows * m.width * 3);
    const fieldAt = _skyBandField() + m.rowBegin * m.width;
    new Uint8Array(field).set(HEAPU8.subarray(fieldAt, fieldAt + field.byteLength));
    // Rows rowBegin ... rowEnd - 1 from the top are stored rows
    // height - rowEnd ... height - 1 - rowBegin from the bottom.
    const pixelsAt = _skyBandPixels() + (m.height - m.rowEnd) * m.width * 3;
    new Uint8Array(pixels).set(HEAPU8.subarray(pixelsAt, pixelsAt + pixels.byteLength));
    return { message: { lattices: m.lattices, field: field, pixels: pixels },
             transfer: [m.lattices, field, pixels] };
  };
})();
