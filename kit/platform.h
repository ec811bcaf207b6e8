// The narrow interface between the kit's platform-independent core
// (kit.cpp: state, locks, refresh policy, closing, failures) and one
// platform backend (the window, its thread, input, surfaces and drawing).
//
// The core calls the backend's functions; the backend calls the core's
// hooks from its window thread. Surface functions are called with the
// drawing lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit.h"

namespace kit {

// Pen, fill and font as the core keeps them.
struct Pen {
    KitColor color;
    int width;
};

struct Font {
    std::string family;  // Windows-1251 bytes, as the program passed them
    int height;      // character cell height in pixels
    int width;       // average character width in pixels
    int weight;      // 0 or 400 normal, 700 bold
    bool italic;
    bool underline;
    bool strikeout;
};

namespace platform {

// Starts the window thread and opens the window there; returns once it is
// shown, or false with a one-line reason.
bool openWindow(int width, int height, bool centered, const std::string& title,
                std::string& error);

HWND windowHandle();
HDC surfaceHandle();

// Sets the title (UTF-8) on the window thread and waits until it is set.
void setTitle(const std::string& utf8Title);

// Asks the window thread to show the display buffer now.
void wakeWindow();

// Shows a message box with one OK button and waits for it; works without a
// canvas and reports on stderr when no box can be shown. Used for fatal
// errors, just before the program ends.
void showError(const std::string& caption, const std::string& text);

// Shows a box with one OK button without waiting for it; the program goes
// on while it is open. Callable from any thread.
void notifyError(const std::string& caption, const std::string& text);

// Opens the OK / Cancel question (Enter is OK, Escape is Cancel) without
// waiting for it; the backend reports the answer through
// core::onCloseAnswer. The core calls it only while no question is open.
void askToClose(const std::string& caption, const std::string& text);

// Brings the open close question to the front (a repeated close request).
void raiseCloseQuestion();

// Ends the program with the exit code, wherever main is; never returns.
[[noreturn]] void endProgram(int exitCode);

// Sleeps for the given milliseconds; 0 or less yields the processor.
void sleepFor(double milliseconds);

// Called by the core where the desktop's window thread could refresh the
// window: the refresh-lock count changed to or from zero, canvasSleep, and
// each release of the drawing lock. A backend whose event loop shares the
// program's thread hands control to it here from time to time; the others
// do nothing.
void yieldPoint();

// The program file's path, for captions.
std::string programPath();
// The program file's name, for the default title.
std::string programName();

// Surface operations; the drawing lock is held by the caller. Texts (and
// font families) are the program's Windows-1251 bytes; each backend turns
// them into what its text output takes.
void clear(KitColor fill);
void line(int x0, int y0, int x1, int y1, const Pen& pen);
void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill);
void text(int x, int y, const std::string& text, const Font& font, KitColor color);
KitColor pixel(int x, int y);
// Copies the drawing surface into the display buffer.
void copySurfaceToDisplay();
// Copies the display buffer, the picture the window shows, into `pixels`:
// width x height xRGB words (0x00RRGGBB), rows from the top. Takes the
// display's own lock; called on the window thread (F12).
void copyDisplay(std::uint32_t* pixels);

// Picture files (F12; the policy is the core's, in picture_saving.h).
// The folder pictures are saved into, as a path (UTF-8): the user's
// pictures folder where the desktop names one and it exists, else the
// current folder. Read anew at each call. Called on the saving thread.
std::string picturesFolder();
// Writes the width x height xRGB picture as a PNG file into `folder`, whole
// or not at all: no name of the series shows a part of a picture, even
// after a crash in the middle. The file gets the first of nameFor(1),
// nameFor(2), ... that no file has (never replacing one, even when another
// process takes names of the series at the same moment); `path` is then
// its path (UTF-8). False with a one-line reason that names the folder.
// Called on the saving thread.
bool writePictureFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                      const std::uint32_t* pixels, int width, int height, std::string& path, std::string& error);
// Tells the user, outside the canvas (whose pixels stay as they are), that
// the picture at `path` was saved: a desktop notification where the
// desktop has a service for them; nothing where it has none. May wait a
// little for the desktop; called on the saving thread.
void announcePicture(const std::string& path);
// Prints one line of the kit's text (UTF-8) on stdout. Any thread.
void printLine(const std::string& utf8);

}  // namespace platform

namespace core {

// Hooks the backend calls on its window thread.
void onTick();                        // the 10 ms refresh tick
void onMouse(int x, int y, unsigned buttons);
void onKey(int virtualKey, bool down);
void onCloseRequest();                // the user asked to close the window
void onCloseAnswer(bool abort);       // the close question was answered
void onSurfaceChanged();              // a bitmap copy changed the surface
void onSavePicture();                 // F12: save what the window shows

// Reports a failed system call: a message box captioned "Ошибка программы"
// (once per distinct text) through platform::notifyError, which does not
// wait for it, so the program goes on. Safe to call from any thread, the
// window thread included.
void reportFailure(const std::string& what);

// Reports the failure of something the user asked for in so many words (an
// F12 save): like reportFailure, but every time, even with a text reported
// before, so that the user sees that this request failed too.
void reportRequestFailure(const std::string& what);

}  // namespace core
}  // namespace kit
