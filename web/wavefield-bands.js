// A band worker of wavefield in the browser: the program's part of
// wavefield-bands.js, the script emcc makes of wavefield/fieldbands.cpp
// (linked with --pre-js after band-worker.js, which handles the messages).
// Each frame the program's worker (wavefield/upscale.cpp) sends the field
// and a band of sample rows; this answers with the band's rows, 800 bytes
// a row, computed by the program's own code.
//
// In: { values (the field: 4800 32-bit values), rows (a buffer to fill, or
// null the first time) }. Out: { values, rows }, both moved back.
(function () {
  'use strict';

  kitBand.frame = function (m) {
    HEAP32.set(new Int32Array(m.values), _fieldBandValues() >> 2);
    if (!_fieldBandRender(m.rowBegin, m.rowEnd)) throw new Error('wavefield: no band of rows ' + m.rowBegin + ' to ' + m.rowEnd);
    const width = 800;
    const rows = kitBand.reuse(m.rows, (m.rowEnd - m.rowBegin) * width);
    const at = _fieldBandRows() + m.rowBegin * width;
    new Uint8Array(rows).set(HEAPU8.subarray(at, at + rows.byteLength));
    return { message: { values: m.values, rows: rows }, transfer: [m.values, rows] };
  };
})();
