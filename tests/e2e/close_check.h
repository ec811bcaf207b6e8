// Shared pieces of the end-to-end tests of the three programs on every
// desktop backend (the kit's Linux one, the Windows one under Wine): saving
// screenshots as artefacts, finding a program's canvas, and the closing
// dialogue every program goes through when its window is closed, with the
// table of the three programs that it runs over.
//
// Called from the test's own thread.
#pragma once

// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <ostream>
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

// A canvas window as a test sees it: the X window, and where the
// program's client area lies inside it (a backend that draws its own frame
// on a bare X server puts the client area inside one).
struct Canvas {
    Window window = None;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The program's client area; empty when the window does not hold it whole.
xh::Image clientShot(Display* d, const Canvas& canvas);

// What differs between the backends in their windows and their close
// question, on an X server without a window manager.
struct Backend {
    const char* name;
    // The title the kit gives a canvas the program leaves untitled, from
    // the program's name.
    std::function<std::string(const std::string& program)> defaultTitle;
    // Whether the program's windows carry its process id (_NET_WM_PID);
    // otherwise they are found by their titles alone.
    bool windowsCarryPid;
    // Whether the X window holds a frame drawn by the backend, the caption
    // above the client area and equal borders round the rest.
    bool framed;
    // Waits up to timeoutMs for the message box titled `title` over the
    // canvas.
    std::function<std::optional<Window>(Display*, pid_t, const std::string& title, Window canvas,
                                        int timeoutMs)>
        findBox;
    // Checks the close question as it opens and saves its picture as
    // <artefact>.png; records failures.
    std::function<void(Display*, pid_t, Window canvas, Window box, const std::string& artefact)> expectBox;
    // Whether the test knows where the box's Cancel button is (the kit's own
    // layout), so that it can be clicked.
    bool knowsCancelButton;
};

// The kit's Linux backend: SDL windows that carry the pid, and the kit's own
// dialog, checked to the pixel and for its ownership (expectOwnBox).
const Backend& kitBackend();

// Waits on `d` for the program's canvas: viewable, with the given title and
// client size. `where` (when given) receives the X window's geometry.
// Records a failure and returns a canvas with window None when it does not
// appear within a generous timeout.
Canvas findCanvas(Display* d, const xh::ProgramProcess& program, const std::string& title, int width,
                  int height, const Backend& backend, xh::Geometry* where = nullptr);

// findCanvas on the server's display, and checks that the window is centred
// on its screen and the program runs.
Canvas expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program, const std::string& title, int width,
                    int height, const Backend& backend);

// expectCanvas of the kit's Linux backend; the canvas's X window.
Window expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program,
                    const std::string& title, int width, int height);

// True when the canvas's top-left corner is where centring the given size on
// the 1280 x 1024 screen puts it (one pixel of slack for odd halves).
bool isCentred(const xh::Geometry& g);

// The three programs as the close question's table sees them.
struct ProgramRow {
    const char* name;   // curvelab, cloudsky, wavefield
    const char* title;  // nullptr: the kit's default title
    int width;
    int height;
    // Whether it needs the space bar to change its picture (the others
    // animate by themselves).
    bool changesOnSpace;
    // True when the client area shows one of its frames.
    bool (*drawn)(const xh::Image& client);
};

extern const ProgramRow kProgramRows[3];

// The row's name, for gtest's parameter names and messages.
std::string rowName(const testing::TestParamInfo<ProgramRow>& info);
void PrintTo(const ProgramRow& row, std::ostream* out);

// The row's canvas title on the backend.
std::string canvasTitle(const ProgramRow& row, const Backend& backend);

// True when the program still draws: with the canvas focused and the space
// bar held for a program that needs it, the client area below its top 30
// rows (where wavefield's frame-rate text changes by itself) changes within
// ten seconds. The bar is released before the return.
bool keepsDrawing(Display* d, const Canvas& canvas, const ProgramRow& row);

// The whole closing dialogue, checked step by step:
//  - a close request opens a message box titled programPath, which the
//    backend checks as it opens (backend.expectBox, saved as
//    <artefact>-close-box.png);
//  - a repeated close request while it is open opens no second box and
//    gives the open one the focus back, on top of the others;
//  - Escape (or, with useMouseForCancel, a click on its Cancel button where
//    the backend knows it) dismisses it; the program keeps running, its
//    canvas stays viewable and stillWorking (when given) must become true;
//  - a second close request opens the box again, and its own close button
//    (WM_DELETE_WINDOW) dismisses it like Cancel;
//  - a third close request opens it again, and Enter ends the process with
//    exit code 0.
// No input focus is given by the test: the box must take it.
// Failures are recorded as gtest failures; the caller should return after
// it when HasFatalFailure().
void expectCloseConfirmation(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                             const std::string& programPath, const std::string& artefact,
                             const Backend& backend = kitBackend(),
                             const std::function<bool()>& stillWorking = {}, bool useMouseForCancel = false);

}  // namespace e2e
