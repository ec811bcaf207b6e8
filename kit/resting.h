// The program rests while its canvas is minimized, as a browser page rests
// while it is hidden: the backend reports the window's minimized state
// (core::onMinimized, platform.h), and the core holds the program's thread
// at its next refresh or yield point (core::restWhileMinimized, called by
// kit.cpp where no lock of the kit is held) until the window is shown
// again. Nothing is dropped: the program goes on where it was held, with
// the next frame of its sequence. The window thread never rests, so the
// close question, F12 and the refresh tick go on.
//
// Thread rules: onMinimized on the window thread (any thread will do);
// restWhileMinimized on the program's threads, never the window thread.
// Depends on nothing but the standard library.
#pragma once

namespace kit {
namespace core {

// Waits while the canvas is minimized; returns at once otherwise.
void restWhileMinimized();

// True while the canvas is reported minimized.
bool isMinimized();

}  // namespace core
}  // namespace kit
