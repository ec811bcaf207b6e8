// The wave field of wavefield and its upscaler.
//
// The field is a grid of 80 x 60 cells, each an independent sine wave of
// the frame number with a random phase in degrees. Every frame the field is
// enlarged by bilinear interpolation over cells of 10 x 10 pixels into the
// blue bytes of the 800 x 600 frame buffer; green and red bytes are never
// written. The cell in grid column gx and grid row gy has index
// gy * kGridColumns + gx.
//
// field.cpp holds the field and the upscaler onto the frame buffer;
// fieldrows.cpp the sample arithmetic and the sample rows, pure functions
// with no frame buffer and no kit (the browser's band workers link it
// alone); upscale.cpp decides where upscaleField computes. Every function
// here runs on the calling thread and touches only its arguments, except
// where it names the frame buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "extended.h"

constexpr int kGridColumns = 80;
constexpr int kGridRows = 60;
constexpr int kCellCount = kGridColumns * kGridRows;  // 4800
constexpr int kPictureWidth = 800;
constexpr int kPictureHeight = 600;
constexpr int kCellSize = kPictureWidth / kGridColumns;  // 10, also 600 / 60
static_assert(kCellSize == kPictureHeight / kGridRows, "cells must be square");
static_assert(kCellCount == 4800, "the field has 4800 cells");

// Samples per cell side: both edges are included, so neighbouring cells
// share their edge samples.
constexpr int kCellSamples = kCellSize + 1;  // 11

// The byte count of the frame buffer's pixels the upscaler writes into.
constexpr std::int32_t kPictureBytes = kPictureWidth * kPictureHeight * 3;  // 1,440,000

// Sets phases[gy * 80 + gx] = rand() % 255 for grid column gx (outer loop)
// and grid row gy (inner loop): exactly 4800 draws of rand, column by
// column, every phase in 0 ... 254. phases holds kCellCount entries.
void fillPhases(std::int32_t* phases);

// 256 times the sine of the given angle in degrees, truncated toward zero:
// trunc(256 * sin(degrees / 180 * kitPi)). The angle is formed in extended
// precision (Extended) and rounded to double once, when it is passed to
// the double-precision sine. Where 256 * sin is a whole number in exact
// arithmetic (multiples of 30 degrees) the rounding of the angle decides
// between two neighbouring integers: 30 -> 127, 210 -> -127, 390 -> 128.
// Result in -256 ... 256 for any degrees.
std::int32_t waveValue(std::int64_t degrees);

// Sets values[k] = waveValue(frameNumber + phases[k]) for all kCellCount
// cells; the sum is formed without overflow for any frameNumber and phase.
// The frame's waveValue of each phase 0 ... 254 is computed once and shared
// by all cells of that phase (255 sines instead of 4800); a phase outside
// that range is computed on its own.
void updateField(const std::int32_t* phases, std::int32_t* values, int frameNumber);

// The frame number that follows frameNumber, for a counter that starts at
// 0 and never overflows: frameNumber + 1 for every frameNumber below
// INT32_MAX, so every frame a 32-bit count reaches is computed exactly as
// with the plain count. INT32_MAX steps back by one period of the
// animation (360 frames) to INT32_MAX - 359, so from then on the last 360
// frames repeat. Each cell's value after the wrap equals the value the
// unbounded count would give, except that at angles that are multiples of
// 30 degrees (values of about +-128) the two can differ by one: the field
// is periodic in exact arithmetic but not to the last bit of the sine.
int nextFrameNumber(int frameNumber);

// The eleven fractions 0, 0.1f, 0.1f + 0.1f, ... of a cell side, summed in
// single precision one step at a time: 0, 0.100000001, 0.200000003, ...
// 0.900000095, 1.000000119 (the last slightly above 1).
std::array<float, kCellSamples> cellFractions();

// The sample byte for an interpolated value s: the low 8 bits of s
// truncated toward zero, in two's complement (-1 -> 255, 256 -> 0), for any
// finite s; infinities and NaN give 0.
std::uint8_t sampleByte(Extended s);

// The 11 x 11 sample bytes of one cell, indexed [sample column][sample
// row], from its corner values: p00 the cell itself, p01 the next row,
// p10 the next column, p11 the diagonal. With fx, fy from cellFractions:
//   a = p00 + (p01 - p00) * fy, b = p10 + (p11 - p10) * fy, each formed
//   exactly from the integer difference and then rounded to float;
//   s = a + (b - a) * fx in Extended, never narrowed to float;
//   byte = sampleByte(s).
using CellSampleBytes = std::array<std::array<std::uint8_t, kCellSamples>, kCellSamples>;
CellSampleBytes cellSampleBytes(std::int32_t p00, std::int32_t p01, std::int32_t p10,
                                std::int32_t p11);

// The byte offset in the frame buffer's pixels that receives the sample at
// sample position (xx, yy), 0 <= xx < 800, 0 <= yy < 600:
// 1,440,000 - 3 * (800 * yy + xx), the blue byte of pixel number
// 480,000 - (800 * yy + xx). Position (0, 0) gives 1,440,000, one past the
// end of pixels: it has no byte, and the upscaler writes nothing for it.
std::int32_t placementOffset(int xx, int yy);

// The largest magnitude of a cell value that upscaleField computes in
// double precision; a field with any value beyond it is computed wholly in
// extended precision. Up to it, a and b are exact in double before their rounding
// to float, b - a is exact, and s in double lies within 2^-30 of its long
// double value.
constexpr std::int32_t kDoubleRange = 1 << 20;

// Whether s lies within 2^-20 of a whole number, where a truncation of the
// double value of s might differ from that of its extended value; the
// upscaler then takes the extended form. False for infinities and NaN.
bool nearWholeNumber(double s);

// The sample byte for a = p00 + (p01 - p00) fy and b = p10 + (p11 - p10) fy
// (floats) at fraction fx, when |a|, |b| <= 2^20 * 1.0000002 and a, b are
// multiples of 2^-27 (as every a and b from values within kDoubleRange
// are): s = a + (b - a) * fx in double, its byte by truncation, unless s is
// nearWholeNumber, when s is formed in extended precision as the definition
// says. Equal to sampleByte of the extended s for every such input.
// In the extended form, where Extended is not the hardware's, through
// extendedSumByte.
std::uint8_t upscaleSampleByte(float a, float b, float fx);

// sampleByte(Extended(a) + (Extended(b) - a) * Extended(fx)), each step
// rounded to 64 significant bits as extended precision rounds it, for any
// floats a, b and fx. When a and b are multiples of 2^-27 below 2^23 and fx
// a multiple of 2^-27 in [0, 2) (every cellFractions value is), it is
// computed exactly in integers, without Extended; otherwise as written.
std::uint8_t extendedSumByte(float a, float b, float fx);

// Whether every one of the kCellCount values lies within kDoubleRange:
// the fields whose sample rows upscaleSampleRows computes.
bool withinDoubleRange(const std::int32_t* values);

// The final sample bytes of sample rows rowBegin ... rowEnd - 1 (0 <=
// rowBegin <= rowEnd <= 600) of a field within kDoubleRange, each the byte
// that upscaleField leaves at its position: the byte of position (xx, yy)
// goes to out[(yy - rowBegin) * rowStep + xx * positionStep]. Position
// (0, 0) has no byte, and its place is not written. Each position is
// computed once, from the cell and fraction step whose sample ends there,
// in double precision through upscaleSampleByte. Rows 0 ... 599 with out =
// the rows' bytes one after another (rowStep 800, positionStep 1) are the
// sample rows that placeSampleRows places.
void upscaleSampleRows(const std::int32_t* values, int rowBegin, int rowEnd, std::uint8_t* out,
                       std::ptrdiff_t rowStep, std::ptrdiff_t positionStep);

// Writes sample rows rowBegin ... rowEnd - 1, 800 bytes a row one after
// another from rows (as upscaleSampleRows gives them), into the blue bytes
// of frameBuffer.pixels at their placementOffset: every position but
// (0, 0). Nothing else of the frame buffer is written.
void placeSampleRows(const std::uint8_t* rows, int rowBegin, int rowEnd);

// Writes the enlarged field into the blue bytes of frameBuffer.pixels,
// which must be the 800 x 600 frame buffer. For cell column i (outer loop)
// and cell row j, the cell k = j * 80 + i takes its corners from
// values[k], values[(k + 80) % 4800], values[(k + 1) % 4800] and
// values[(k + 81) % 4800] (indices run on through the array), and its
// sample (sx, sy) of cellSampleBytes goes to position
// ((10 i + sx) % 800, (10 j + sy) % 600) through placementOffset; a later
// sample replaces an earlier one. Pixel 0's blue byte, and every green and
// red byte, are left as they are. values holds kCellCount entries of any
// 32-bit value.
// Computed on the calling thread: within kDoubleRange through
// upscaleSampleRows, straight into the frame buffer; beyond it cell by cell
// in extended precision.
void upscaleFieldHere(const std::int32_t* values);

// The upscaler of the program: the frame buffer's blue bytes exactly as
// upscaleFieldHere leaves them, for every field. Natively it is
// upscaleFieldHere. In the browser (WebAssembly without threads) the first
// call starts one band worker per further processor (at most three;
// web/wavefield-bands.js running wavefield/fieldbands.cpp), and once they
// all run, a field within kDoubleRange goes to them: each computes a band
// of sample rows with upscaleSampleRows, and placeSampleRows puts them in.
// While they start, where there are none, after one failed and for fields
// beyond kDoubleRange, upscaleFieldHere computes the frame.
void upscaleField(const std::int32_t* values);
