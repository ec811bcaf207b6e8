// Shared pieces of the end-to-end tests of the three programs: saving
// screenshots as artefacts, finding a program's canvas, and the closing
// dialogue every program goes through when its window is closed.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <string>

#include "dialog.h"
#include "xharness.h"

namespace e2e {

// The close question's text, as the kit shows it.
extern const char* const kCloseText;

// The picture the kit's message box with this layout shows with the focus
// on `focused`, for comparison with a screenshot of it.
xh::Image boxPicture(const kit::dialog::Layout& layout, kit::dialog::Button focused);

// Checks that `box` is a message box of the program's (process `pid`) own making, as the
// kit opens it: _NET_WM_PID is the program's, it was made by the same X
// connection as the canvas, it is transient for the canvas and typed as a
// dialog, it has the layout's size, centred on the canvas, and it takes
// the keyboard focus by itself (there is no window manager). Records
// failures.
void expectOwnBox(Display* d, pid_t pid, Window canvas, Window box, const kit::dialog::Layout& layout);

// Waits until the box shows exactly the kit's picture of the layout with
// the focus on `focused` (OK as the box opens); saves what it shows as
// <artefact>.png. Records a failure when it does not.
void expectBoxPicture(Display* d, Window box, const kit::dialog::Layout& layout,
                      const std::string& artefact,
                      kit::dialog::Button focused = kit::dialog::Button::ok);

// Opens the close question, kills the program with SIGKILL and checks that
// no window of it (canvas or box) is left on the display a second later.
void expectBoxGoesWithTheProgram(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                                 const std::string& programPath);

// Writes the image as <name>.png in the current directory (the build tree
// when run by ctest) and returns the file's path; prints the path so that a
// failed check can be looked at.
std::string saveArtefact(const xh::Image& image, const std::string& name);

// The program an end-to-end test starts: the file named by the environment
// variable `variable` when it is set and not empty (to check an installed
// copy, e.g. NOISE_CURVELAB=/usr/bin/curvelab), otherwise `built`, the
// build tree's own binary.
const char* programUnderTest(const char* variable, const char* built);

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
//  - a close request opens a message box titled programPath, the program's
//    own (expectOwnBox), showing exactly the kit's picture of the question
//    (saved as <artefact>-close-box.png);
//  - a repeated close request while it is open opens no second box and
//    gives the open one the focus back;
//  - Escape (or, with useMouseForCancel, a click on its Cancel button)
//    dismisses it; the program keeps running, its canvas stays viewable and
//    stillWorking (when given) must become true within a few seconds;
//  - a second close request opens the box again, and its own close button
//    (WM_DELETE_WINDOW) dismisses it like Cancel;
//  - a third close request opens it again, and Enter ends the process with
//    exit code 0 within a few seconds.
// No input focus is given by the test: the box must take it.
// Failures are recorded as gtest failures; the caller should return after
// it when HasFatalFailure().
void expectCloseConfirmation(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                             const std::string& programPath, const std::string& artefact,
                             const std::function<bool()>& stillWorking = {},
                             bool useMouseForCancel = false);

}  // namespace e2e
