// The band worker's side of the cloud sky in the browser (built only for
// WebAssembly, as cloudsky-bands.wasm, run by the script web/cloudsky-bands.js
// in workers of its own): given the lattices of a frame's octave sum, it
// computes a band of rows of the field and their colours with the program's
// own sumOctaveRows and paintSkyRows, so its rows are exactly the program's.
// It never draws: the lattices come drawn from the program's worker.
//
// One thread (the worker's); the buffers below are the module's own and
// live as long as it does.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "framebuffer.h"
#include "noise.h"
#include "sky.h"

// paintSkyRows writes into the frame buffer's rows; the band module has a
// frame buffer of its own, of which it fills and sends only its band.
FrameBuffer frameBuffer{};

namespace {

OctaveLattices lattices;
std::uint8_t field[kSkyWidth * kSkyHeight];
std::uint8_t pixels[kSkyWidth * kSkyHeight * 3];

}  // namespace

extern "C" {

// Room for the lattice of octave o (1 ... 7) of a kSkyWidth x kSkyHeight
// sum; the caller writes its count bytes there before skyBandRender.
EMSCRIPTEN_KEEPALIVE std::uint8_t* skyBandLattice(int o, int count) {
    lattices.width = kSkyWidth;
    lattices.height = kSkyHeight;
    std::vector<std::uint8_t>& lattice = lattices.lattice[o];
    if (lattice.size() != static_cast<std::size_t>(count)) lattice.resize(static_cast<std::size_t>(count));
    return lattice.data();
}

// Rows rowBegin ... rowEnd - 1 of the field and of the frame buffer from
// the lattices written last.
EMSCRIPTEN_KEEPALIVE void skyBandRender(int rowBegin, int rowEnd) {
    frameBuffer.width = kSkyWidth;
    frameBuffer.height = kSkyHeight;
    frameBuffer.pixels = pixels;
    sumOctaveRows(lattices, rowBegin, rowEnd, field);
    paintSkyRows(field, rowBegin, rowEnd);
}

// The field, kSkyWidth * kSkyHeight bytes, row y at y * kSkyWidth.
EMSCRIPTEN_KEEPALIVE std::uint8_t* skyBandField() { return field; }

// The frame buffer's pixels (bottom row first, 3 bytes a pixel).
EMSCRIPTEN_KEEPALIVE std::uint8_t* skyBandPixels() { return pixels; }

}  // extern "C"
