// The band worker's side of the wave field in the browser (built only for
// WebAssembly, as wavefield-bands.wasm, run by the script
// web/wavefield-bands.js in workers of its own): given a frame's field, it
// computes a band of the upscaled field's sample rows with the program's
// own upscaleSampleRows, so its rows are exactly the program's. The field
// comes computed by the program's worker.
//
// One thread (the worker's); the buffers below are the module's own and
// live as long as it does.
#include <emscripten.h>

#include <cstdint>

#include "field.h"

namespace {

std::int32_t values[kCellCount];
std::uint8_t rows[kPictureWidth * kPictureHeight];

}  // namespace

extern "C" {

// Room for the frame's field, kCellCount values, written before
// fieldBandRender.
EMSCRIPTEN_KEEPALIVE std::int32_t* fieldBandValues() { return values; }

// Sample rows rowBegin ... rowEnd - 1 of the field written last, row yy's
// 800 bytes at fieldBandRows() + yy * 800; 0 (nothing computed) for rows
// outside 0 ... 599 or a field beyond kDoubleRange, which the program's
// worker computes itself.
EMSCRIPTEN_KEEPALIVE int fieldBandRender(int rowBegin, int rowEnd) {
    if (rowBegin < 0 || rowBegin > rowEnd || rowEnd > kPictureHeight || !withinDoubleRange(values)) return 0;
    upscaleSampleRows(values, rowBegin, rowEnd, rows + rowBegin * kPictureWidth, kPictureWidth, 1);
    return 1;
}

// The sample rows, kPictureWidth bytes a row from row 0.
EMSCRIPTEN_KEEPALIVE std::uint8_t* fieldBandRows() { return rows; }

}  // extern "C"
