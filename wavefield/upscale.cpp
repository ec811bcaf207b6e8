// Where the program's upscaleField computes: on the calling thread, or in
// the browser spread over band workers (the glue's web/kit-bands.js, each
// band worker web/wavefield-bands.js running wavefield/fieldbands.cpp).
//
// One thread, the program's; in the browser the band workers' answers are
// awaited with the program's stack suspended (Asyncify), as at a turn.
#include "field.h"

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)

#include <emscripten.h>

// The band workers, on the JavaScript side of the program's worker.
// clang-format off
EM_JS(int, fieldweb_start_bands, (int height), {
  // The pool, which the kit's worker loads (none under node, say).
  if (typeof kitBands === 'undefined') return 0;
  self.kitFieldBands = kitBands.start('wavefield-bands.js', height);
  return self.kitFieldBands ? self.kitFieldBands.count : 0;
});

EM_JS(int, fieldweb_bands_ready, (), { return self.kitFieldBands.ready() ? 1 : 0; });

// Sends every band worker the field (count values) and its band of rows.
EM_JS(void, fieldweb_send, (const int* values, int count), {
  const field = HEAP32.subarray(values >> 2, (values >> 2) + count);
  self.kitFieldBands.send(function (band) {
    const copy = kitBands.reuse(band.values, field.byteLength);
    new Int32Array(copy).set(field);
    const moved = [copy];
    if (band.rows) moved.push(band.rows);
    const message = { values: copy, rows: band.rows };
    band.values = band.rows = null;
    return { message: message, transfer: moved };
  });
});

// Waits for every band and copies its rows (width bytes a row) into rows;
// 0 when a band worker failed.
EM_ASYNC_JS(int, fieldweb_receive, (unsigned char* rows, int width), {
  const replies = await self.kitFieldBands.receive();
  if (!replies) return 0;
  for (const m of replies) {
    HEAPU8.set(new Uint8Array(m.rows), rows + m.rowBegin * width);
    const band = self.kitFieldBands.bands[m.index];
    band.values = m.values;
    band.rows = m.rows;
  }
  return 1;
});
// clang-format on

namespace {

enum class Bands { unasked, wanted, none };
Bands bands = Bands::unasked;
// The frame's sample rows as the band workers send them back.
std::uint8_t sampleRows[kPictureWidth * kPictureHeight];

}  // namespace

void upscaleField(const std::int32_t* values) {
    if (bands == Bands::unasked) bands = fieldweb_start_bands(kPictureHeight) > 0 ? Bands::wanted : Bands::none;
    if (bands == Bands::wanted && fieldweb_bands_ready() && withinDoubleRange(values)) {
        fieldweb_send(values, kCellCount);
        if (fieldweb_receive(sampleRows, kPictureWidth)) {
            placeSampleRows(sampleRows, 0, kPictureHeight);
            return;
        }
        bands = Bands::none;  // a band worker failed: this thread computes from now on
    }
    upscaleFieldHere(values);
}

#else

void upscaleField(const std::int32_t* values) { upscaleFieldHere(values); }

#endif
