// Two-dimensional value noise into fields of bytes: one octave at a time,
// or the sum of the eight octaves with cell sizes 1, 2, 4, ... 128.
//
// A noise field is width * height bytes, row by row: sample (x, y) is
// element y * width + x. The caller owns it and keeps width, height >= 0.
//
// Every function that draws takes its numbers from the standard library's
// rand() in a fixed order and never seeds it, so the same generator state
// gives the same field.
//
// The octave sum is split in two steps that may run on different threads:
// drawOctaveLattices makes all of a sum's draws into an OctaveLattices, and
// sumOctaveRows turns those lattices into any band of rows of the field,
// without drawing. Interpolation goes through cosineTable, the byte kernel
// evaluated once for every position and lattice value an octave can use.
//
// Working storage is held in buffers that grow only when a larger size is
// asked for (per thread for the functions without an explicit argument), so
// at a fixed size nothing is allocated per call.
#pragma once

#include <cstdint>
#include <vector>

// Writes one octave of value noise into out (width * height bytes).
// S = cellSize, A = amplitude; nx = width / S, ny = height / S.
// Draws (nx + 1) * (ny + 1) lattice values L[i][j] = rand() % A, column by
// column (i outer, j inner), then fills each whole cell with the cosine
// byte kernel K along its top edge, its bottom row (as scratch) and down
// each column, in that write order. For S >= 2 sample (cx*S + k, cy*S + m)
// ends as K(K(L[cx][cy], L[cx+1][cy], k/S), K(L[cx][cy+1], L[cx+1][cy+1],
// k/S), m/S); for S = 1 sample (x, y) ends as L[x][y + 1]. Every written
// sample lies in 0 ... A - 1. Only columns 0 ... nx*S - 1 and rows
// 0 ... ny*S - 1 are written; the rest of out is left as it was.
// Requires 1 <= amplitude <= 256 and cellSize >= 1.
void generateOctave(int width, int height, int amplitude, int cellSize, std::uint8_t* out);

// Overwrites every sample of out (width * height bytes) with the 8-bit sum
// of generateOctave(width, height, A, A, ...) for A = 1, 2, 4, ... 128, in
// that order, so each sample lies in 0 ... 247. Draws 526,838 random
// numbers for 768 x 512. Where a size is not a multiple of A, the samples
// that octave leaves unwritten contribute zero.
void sumOctaves(int width, int height, std::uint8_t* out);

// The cell sizes (and amplitudes) of the octave sum: 1, 2, 4, ... 128.
constexpr int kOctaveCount = 8;
constexpr int kLargestCell = 128;

// For a power of two S from 1 to 128: the table T with
// T[(k * S + a) * S + b] = interpolateByte(a, b, k / S) for k, a, b < S
// (S^3 bytes), built once on first use from the kernel itself. Octave S of
// the sum only ever interpolates values below S (its lattice holds
// rand() % S and the kernel never exceeds its larger input), so this table
// covers every kernel call of that octave. Null for any other S.
const std::uint8_t* cosineTable(int cellSize);

// The lattices of one octave sum: for each octave, its lattice values in
// the order they were drawn (column by column). The octave of cell size 1
// is drawn but not kept, since every value of it is rand() % 1 = 0.
struct OctaveLattices {
    int width = 0;
    int height = 0;
    // lattice[o] holds octave S = 2^o, o = 1 ... 7: (width/S + 1) *
    // (height/S + 1) values, L[i][j] at i * (height/S + 1) + j.
    std::vector<std::uint8_t> lattice[kOctaveCount];
};

// Makes all the draws of sumOctaves(width, height, ...), in the same order
// and number (for 768 x 512: 526,838), into lattices. Allocates only when
// the size grows.
void drawOctaveLattices(int width, int height, OctaveLattices& lattices);

// Writes rows rowBegin ... rowEnd - 1 of the octave sum drawn into
// lattices to the same rows of out (a field of lattices.width *
// lattices.height bytes): exactly what sumOctaves would have written there
// after making those draws. Draws nothing and reads only lattices, so
// several threads may fill disjoint bands of one field at once.
void sumOctaveRows(const OctaveLattices& lattices, int rowBegin, int rowEnd, std::uint8_t* out);
