// The cloud sky's frames, computed by threads made once at start.
//
// A draw thread makes the random draws of each frame's octave sum, in
// order, into one of two lattice sets, running at most two frames ahead of
// the pictures. (On Windows, where each thread has a generator state of its
// own, the calling thread makes each frame's draws itself instead.) renderSkyFrame takes the oldest drawn set, interpolates the
// octave sum and colours it into the frame buffer in bands of rows spread
// over a pool of band threads (the calling thread works one share), and
// hands the set back for the draws of a later frame. Every frame's field
// and pixels are exactly those of sumOctaves followed by paintSky with the
// generator in the same state, and the generator sees exactly the same
// draws, in the same order; the draw thread (or, on Windows, the caller)
// is the only thread that calls rand() while the frames run. Waiting is
// done on condition variables, and nothing is allocated per frame.
// In a build without threads (WebAssembly without thread support) no
// thread is ever made. In the browser the program's worker starts one band
// worker per further processor (at most three; web/cloudsky-bands.js):
// renderSkyFrame makes the draws, one frame ahead, and each band worker
// computes a band of the rows from the drawn lattices, sent and answered in
// buffers that move between the workers and come back, so no cross-origin
// isolation is needed. While they start, where there are none, or after one
// failed, renderSkyFrame makes the frame's draws and fills every band
// itself. The pictures and the draws are the same either way.
#pragma once

#include <cstdint>

// Starts the draw thread and bandThreads - 1 band threads (0: one per
// processor this process may run on, less one for the draw thread, at
// least one and at most three). The generator must be seeded before; from now until
// stopSkyFrames only these threads may call rand(). The frame buffer must
// be set up at kSkyWidth x kSkyHeight.
void startSkyFrames(int bandThreads = 0);

// Computes the next frame: its octave sum into field (kSkyWidth *
// kSkyHeight bytes) and its colours into the frame buffer's pixels.
void renderSkyFrame(std::uint8_t* field);

// Stops and joins the threads started by startSkyFrames. Returns the
// number of frames whose draws were made since the start: the frames
// rendered plus those drawn ahead, whose draws are spent.
long stopSkyFrames();
