// Shared pieces of the end-to-end tests of the three programs: saving
// screenshots as artefacts, finding a program's canvas, and the closing
// dialogue every program goes through when its window is closed.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "xharness.h"

namespace e2e {

// Writes the image as <name>.png in the current directory (the build tree
// when run by ctest) and returns the file's path; prints the path so that a
// failed check can be looked at.
std::string saveArtefact(const xh::Image& image, const std::string& name);

// The canonical path of a program file (the kit titles its message boxes
// with it); the path itself when it cannot be resolved.
std::string canonicalPath(const std::string& path);

// Waits for the program's canvas window: viewable, owned by the process,
// with the given title and size. Records a fatal failure and returns None
// when it does not appear within a generous timeout.
Window expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program,
                    const std::string& title, int width, int height);

// True when the canvas's top-left corner is where centring the given size on
// the 1280 x 1024 screen puts it (one pixel of slack for odd halves).
bool isCentred(const xh::Geometry& g);

// The whole closing dialogue, checked step by step:
//  - a close request opens a message box titled programPath, whose
//    screenshot is not blank (saved as <artefact>-close-box.png);
//  - Escape (or, with useMouseForCancel, a click on its Cancel button)
//    dismisses it; the program keeps running, its canvas stays viewable and
//    stillWorking (when given) must become true within a few seconds;
//  - a second close request opens the box again, and Enter ends the process
//    with exit code 0 within a few seconds.
// Failures are recorded as gtest failures; the caller should return after
// it when HasFatalFailure().
void expectCloseConfirmation(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                             const std::string& programPath, const std::string& artefact,
                             const std::function<bool()>& stillWorking = {},
                             bool useMouseForCancel = false);

}  // namespace e2e
