// Two-dimensional value noise into fields of bytes: one octave at a time,
// or the sum of the eight octaves with cell sizes 1, 2, 4, ... 128.
//
// A noise field is width * height bytes, row by row: sample (x, y) is
// element y * width + x. The caller owns it and keeps width, height >= 0.
//
// Both functions draw from the standard library's rand() in a fixed order
// and never seed it, so the same generator state gives the same field.
//
// Working storage: the lattice and the temporary field live in heap buffers
// of the calling thread (thread_local), made on first use and grown only
// when a larger size is asked for; once a program runs at a fixed size,
// nothing is allocated per call. Because the buffers are per thread,
// several threads may call the functions at once; they then share rand()'s
// one sequence of draws.
#pragma once

#include <cstdint>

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
