// The straightforward computations the shipped fast paths are proved
// against: every kernel call made one by one in the order the algorithms
// give, in extended precision, with no tables and no threads.
#pragma once

#include <cstdint>

// One octave of value noise, computed as the algorithm reads: the lattice
// drawn column by column with rand() % amplitude, then every whole cell
// filled through interpolateByte along its top edge, its bottom row as
// scratch and down each column. Samples outside whole cells are untouched.
void referenceGenerateOctave(int width, int height, int amplitude, int cellSize, std::uint8_t* out);

// The octave sum: out cleared, then referenceGenerateOctave(A, A) for
// A = 1, 2, ... 128 into a temporary field cleared before each octave,
// added in 8 bits. Draws the same numbers as sumOctaves.
void referenceSumOctaves(int width, int height, std::uint8_t* out);

// The colour loop of one sky frame: skyColor and putPixel for every sample
// of the kSkyWidth x kSkyHeight field, in storage order.
void referencePaintSky(const std::uint8_t* field);

// values[k] = trunc(256 * sin((frameNumber + phases[k]) / 180 * kitPi)) for
// all 4800 cells, with one sine per cell.
void referenceUpdateField(const std::int32_t* phases, std::int32_t* values, int frameNumber);

// The bilinear upscaler as the algorithm reads: cell column by cell column,
// cell row by cell row, 11 x 11 samples each in long double, every sample
// stored to its blue byte so that later samples replace earlier ones.
void referenceUpscaleField(const std::int32_t* values);
