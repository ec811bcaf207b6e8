// A band worker of cloudsky in the browser: the start of cloudsky-bands.js,
// the script emcc makes of cloudsky/skybands.cpp (linked with --pre-js, so
// it sets up the module before it loads).
// The program's worker (cloudsky/skyframes.cpp) starts one to three of
// these; each frame it sends every band worker the frame's lattices and a
// band of rows, and the worker answers with that band's field rows and its
// rows of the frame buffer (bottom row first, 3 bytes a pixel), computed by
// the program's own code. Every buffer moves without a copy and goes back
// and forth, so nothing is allocated per frame once each has been made.
//
// Messages in: { kind: 'frame', index, width, height, rowBegin, rowEnd,
// counts (lattice bytes of octaves 1 ... 7), lattices, field, pixels }
// (field and pixels: buffers to fill, or null the first time). Out:
// { kind: 'ready' } once the module runs and its tables are built; then
// { kind: 'band', index, rowBegin, rowEnd, lattices, field, pixels } for
// each frame.
(function () {
  'use strict';

  function ready() {
    _skyBandRender(0, 0);  // builds the kernel tables before the first band
    postMessage({ kind: 'ready' });
  }

  // A buffer of the given size: the one that came back, when it fits.
  function reuse(buffer, size) {
    return buffer && buffer.byteLength === size ? buffer : new ArrayBuffer(size);
  }

  self.onmessage = function (e) {
    const m = e.data;
    if (m.kind !== 'frame') return;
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
    const field = reuse(m.field, rows * m.width);
    const pixels = reuse(m.pixels, rows * m.width * 3);
    const fieldAt = _skyBandField() + m.rowBegin * m.width;
    new Uint8Array(field).set(HEAPU8.subarray(fieldAt, fieldAt + field.byteLength));
    // Rows rowBegin ... rowEnd - 1 from the top are stored rows
    // height - rowEnd ... height - 1 - rowBegin from the bottom.
    const pixelsAt = _skyBandPixels() + (m.height - m.rowEnd) * m.width * 3;
    new Uint8Array(pixels).set(HEAPU8.subarray(pixelsAt, pixelsAt + pixels.byteLength));
    postMessage({ kind: 'band', index: m.index, rowBegin: m.rowBegin, rowEnd: m.rowEnd,
                  lattices: m.lattices, field: field, pixels: pixels }, [m.lattices, field, pixels]);
  };

  Module['onRuntimeInitialized'] = ready;
  // The release's mark (?v=...) on this script's URL goes on the wasm's.
  const release = new URLSearchParams(self.location.search).get('v');
  Module['locateFile'] = function (path) { return release ? path + '?v=' + encodeURIComponent(release) : path; };
})();
