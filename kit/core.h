// What the core's own units (kit.cpp, dib_copy.cpp, picture_saving.cpp)
// share among themselves; a backend uses platform.h instead.
//
// Thread rules: every function may be called from any thread.
// Depends on platform.h.
#pragma once

#include "platform.h"

namespace kit {
namespace core {

// The canvas's size in pixels; 0 until createCanvas has opened it.
int canvasWidth();
int canvasHeight();

// Marks the drawing surface changed, so that the next refresh copies it
// (a bitmap copy made without txLock still reaches the window).
void markSurfaceChanged();

// Ends the process with the exit code: first the work registered with
// finishBeforeEnd (the F12 pictures still being written), then
// platform::endProgram. Never returns.
[[noreturn]] void endProgram(int exitCode);

// Registers `finish` to run once before the process ends through
// endProgram. One function is kept; a later call replaces it.
void finishBeforeEnd(void (*finish)());

}  // namespace core
}  // namespace kit
