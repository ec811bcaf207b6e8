// The seam between the kit's platform-independent core and one platform
// backend. The core (kit.cpp and the units beside it) holds everything that
// is the same on every platform: the canvas state, the drawing lock and the
// refresh policy, input state, closing, failures and their stderr echo, F12
// (picture_saving.h), window placement (window_placement.h), the bitmap
// copy's plan (dib_copy.h), the handles and the program's name. A backend
// holds only what its platform does differently, in files named by concern,
// the same names on every platform: window (create, loop, present), input,
// message_box, picture_encode, drawing, plus its own extras.
//
// What a new backend provides: every function of namespace platform below,
// and platform::commandLineArguments (program_identity.h).
//
// Thread rules. A desktop backend runs the window on a thread of its own
// (the window thread) and calls the core's hooks (namespace core) from it;
// a backend whose event loop shares the program's thread (the browser)
// calls them from the program's thread, at yieldPoint and sleepFor. The
// surface functions are called with the drawing lock held, by whichever
// thread holds it. Each function below says where else it may be called.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dib_copy.h"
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

// --- The window (window.cpp) ---

// Opens the window of the width x height canvas titled `title` (UTF-8), on
// a desktop at its scale (scaledWindowSize, picture_fit.h) and centred on
// the screen when asked (window_placement.h), and returns once it is shown,
// or false with a one-line reason. Called once, on the program's thread.
bool openWindow(int width, int height, bool centered, const std::string& title,
                std::string& error);

#ifdef _WIN32
// The system's own handles of the canvas window and its drawing surface;
// on the other platforms the core's stand-in handles serve.
HWND windowHandle();
HDC surfaceHandle();
#endif

// Sets the title (UTF-8) and returns once the window shows it. Any thread.
void setTitle(const std::string& utf8Title);

// Asks that the display buffer be shown soon: it has a new picture, or the
// refresh lock was just taken and the last picture is to stay. Any thread;
// never waits. A desktop backend asks its window thread to present; the
// browser presents the newest picture at each display frame by itself and
// only notes that one is on its way.
void wakeWindow();

// Ends the process with the exit code, wherever it is called; never
// returns. The core has finished its own work first (core::endProgram).
[[noreturn]] void endProgram(int exitCode);

// Sleeps for the given milliseconds; 0 or less yields the processor.
// Program's thread.
void sleepFor(double milliseconds);

// Called by the core where the desktop's window thread could refresh the
// window: the refresh-lock count changed to or from zero, canvasSleep, and
// each release of the drawing lock. A backend whose event loop shares the
// program's thread hands control to it here from time to time; the others
// do nothing.
void yieldPoint();

// The program file's path (UTF-8), for the close question's caption; the
// core takes the program's name from it.
std::string programPath();

// --- Message boxes (message_box.cpp) ---
// The core has already echoed every box's caption and text on stderr.

// Shows a box with one OK button and waits for it; works without a canvas
// and does nothing more when no box can be shown. Used for fatal errors,
// just before the program ends. Program's thread.
void showError(const std::string& caption, const std::string& text);

// Shows a box with one OK button without waiting for it; the program goes
// on while it is open. Any thread, the window thread included.
void notifyError(const std::string& caption, const std::string& text);

// Opens the OK / Cancel question (Enter is OK, Escape is Cancel) without
// waiting for it; the backend reports the answer through
// core::onCloseAnswer. The core calls it only while no question is open.
void askToClose(const std::string& caption, const std::string& text);

// Brings the open close question to the front (a repeated close request).
void raiseCloseQuestion();

// --- The drawing surface (drawing.cpp) ---
// Called with the drawing lock held. Texts (and font families) are the
// program's Windows-1251 bytes; each backend turns them into what its text
// output takes.

void clear(KitColor fill);
void line(int x0, int y0, int x1, int y1, const Pen& pen);
void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill);
void text(int x, int y, const std::string& text, const Font& font, KitColor color);
KitColor pixel(int x, int y);
// Puts the pixels of a bitmap copy onto the surface where the plan says:
// the core has checked the handle and the format, and calls this only for
// a valid plan that is not empty (SetDIBitsToDevice, under txLock).
// Not on Windows, where SetDIBitsToDevice is the system's own.
void putPixels(const DibCopyPlan& plan);
// Copies the drawing surface into the display buffer.
void copySurfaceToDisplay();
// Copies the display buffer, the picture the window shows, into `pixels`:
// width x height xRGB words (0x00RRGGBB), rows from the top. Takes the
// display's own lock, not the drawing lock; window thread (F12).
void copyDisplay(std::uint32_t* pixels);

// --- Picture files (picture_encode.cpp; F12's policy is picture_saving.h's) ---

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

// Hooks the backend calls on its window thread (see the thread rules above).
void onTick();                        // the 10 ms refresh tick
void onMouse(int x, int y, unsigned buttons);
void onKey(int virtualKey, bool down);
void onCloseRequest();                // the user asked to close the window
void onCloseAnswer(bool abort);       // the close question was answered
void onSavePicture();                 // F12: save what the window shows
// The canvas was minimized (true) or shown again (false); while it is
// minimized the program rests (resting.h). A backend that cannot tell
// never calls it.
void onMinimized(bool minimized);

// Reports a failed system call: a message box captioned "Ошибка программы"
// (once per distinct text) through platform::notifyError, which does not
// wait for it, so the program goes on. Safe to call from any thread, the
// window thread included.
void reportFailure(const std::string& what);

// Reports the failure of something the user asked for in so many words (an
// F12 save): like reportFailure, but every time, even with a text reported
// before, so that the user sees that this request failed too.
void reportRequestFailure(const std::string& what);

// The program file's name (the last part of platform::programPath), for the
// default title, picture names and the kit's lines on stderr. Any thread.
std::string programName();

}  // namespace core
}  // namespace kit
