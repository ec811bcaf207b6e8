// End-to-end harness: a private X server (Xvfb), programs started on it,
// window lookup, screenshots and real input through the XTEST extension.
//
// Everything here talks to a real X server; nothing is simulated. Functions
// that wait take a timeout in milliseconds and poll, which is good enough
// for tests and tools that drive whole programs.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xh {

// Extra environment variables for a started program: name, value.
using Environment = std::vector<std::pair<std::string, std::string>>;

// Polls `done` every `pollMs` until it returns true or `timeoutMs` passed;
// returns its last answer (it is asked once more at the deadline).
bool waitFor(const std::function<bool()>& done, int timeoutMs, int pollMs = 10);

// Sleeps for `ms` milliseconds.
void sleepMs(int ms);

// A private Xvfb server with one screen (1280x1024x24 unless asked
// otherwise), no TCP, no window manager, and key autorepeat off (a held key
// gives exactly one press). The server is also stopped when the thread that
// started it dies.
class XvfbServer {
public:
    // Starts Xvfb with the screen `screen` (WIDTHxHEIGHTxDEPTH), at `dpi`
    // dots per inch when it is positive (Xvfb's own default otherwise), and
    // waits (up to `startTimeoutMs`) until it accepts connections; throws
    // std::runtime_error when it does not come up.
    explicit XvfbServer(int startTimeoutMs = 10000, const std::string& screen = "1280x1024x24", int dpi = 0);
    // Closes the connection, then kills and reaps the server.
    ~XvfbServer();

    // Ends the server with `signal` (SIGKILL: as a crash would; SIGTERM:
    // its own orderly shutdown) and reaps it; the harness's own connection
    // is closed first, since it would be lost too. A no-op once done;
    // display() stays valid.
    void kill(int signal);
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // The display name, ":N".
    const std::string& display() const { return display_; }
    // An open connection to the server, owned by this object.
    Display* connection() const { return connection_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    Display* connection_ = nullptr;
};

// A child process running a program (looked up on PATH when the name has no
// slash) with the caller's environment plus `extraEnv` (which wins). The
// process is also killed when the thread that started it dies.
class ProgramProcess {
public:
    // Starts the program; stdout (and stderr when `mergeStderr`) goes to
    // `outputPath` when it is not empty; it runs in `workingDirectory` when
    // that is not empty. Throws std::runtime_error when the fork fails; a
    // failed exec (or change of folder) shows as exit code 127.
    ProgramProcess(const std::vector<std::string>& argv, const Environment& extraEnv = {},
                   const std::string& outputPath = "", bool mergeStderr = false,
                   const std::string& workingDirectory = "");
    // Kills (SIGKILL) and reaps the process if it still runs.
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True while the process has not ended.
    bool running();
    // Waits up to `timeoutMs` for the end; returns the exit code, or 128 + the
    // signal number when a signal ended it; nothing when it still runs.
    std::optional<int> waitExit(int timeoutMs);
    // Kills with SIGKILL and reaps; no-op once ended.
    void kill();

private:
    bool reap(int options);
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Returns `extra` plus what preloads the shim at `shimPath`: LD_PRELOAD, and
// an ASAN_OPTIONS entry that lets a sanitizer build accept a preloaded
// library.
Environment preloadEnvironment(const std::string& shimPath, Environment extra = {});

// Returns `extra` plus what makes the fixedtime shim at `shimPath` report
// `seconds` from time(): LD_PRELOAD, NOISE_FIXED_TIME, and an ASAN_OPTIONS
// entry that lets a sanitizer build accept a preloaded library.
Environment fixedTimeEnvironment(const std::string& shimPath, long long seconds,
                                 Environment extra = {});

// Installs a non-fatal X error handler (once per process) so that a window
// that vanished between lookup and use does not end the process.
void installQuietErrorHandler();

// Sets the screen's X resources (the RESOURCE_MANAGER property of the root
// window, "name:\tvalue" lines) as xrdb does, for programs started after
// it: `Xft.dpi:\t192\n`, say.
void setResources(Display* d, const std::string& resources);

// Children of the root window (without a window manager these are the
// programs' top-level windows), bottom to top.
std::vector<Window> topLevelWindows(Display* d);

// The programs' top-level windows, bottom to top: the children of the root
// window, and under a window manager the client window inside each frame
// (the one that carries WM_STATE).
std::vector<Window> clientWindows(Display* d);

// The window's _NET_WM_PID, if set.
std::optional<pid_t> windowPid(Display* d, Window w);

// The window title as UTF-8: _NET_WM_NAME, else WM_NAME (Latin-1 converted).
std::string windowTitle(Display* d, Window w);

// True when the window is mapped and all its ancestors are (IsViewable).
bool isViewable(Display* d, Window w);

// Waits until the window is viewable.
bool waitViewable(Display* d, Window w, int timeoutMs);

struct Geometry {
    int x = 0;  // top-left of the inside of the window, in root coordinates
    int y = 0;
    int width = 0;
    int height = 0;
};

// Position (in root coordinates) and size of the window; nothing when the
// window does not exist.
std::optional<Geometry> windowGeometry(Display* d, Window w);

// The first viewable client window (see clientWindows) with _NET_WM_PID ==
// pid that is not in `exclude`, waiting up to `timeoutMs`; so for the finders
// below.
std::optional<Window> findWindowByPid(Display* d, pid_t pid, int timeoutMs,
                                      const std::vector<Window>& exclude = {});

// The first viewable top-level window titled exactly `title` (UTF-8) that is
// not in `exclude`, waiting up to `timeoutMs`.
std::optional<Window> findWindowByTitle(Display* d, const std::string& title, int timeoutMs,
                                        const std::vector<Window>& exclude = {});

// A message box the program opened over its canvas: a viewable top-level
// window other than `canvas` that belongs to `pid` or is titled `title`
// (the program's path). Waits up to `timeoutMs`.
std::optional<Window> findMessageBox(Display* d, pid_t pid, const std::string& title,
                                     Window canvas, int timeoutMs);

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
    friend bool operator!=(Rgb a, Rgb b) { return !(a == b); }
};

// An RGB picture, row by row from the top, three bytes per pixel.
class Image {
public:
    Image() = default;
    Image(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }
    // The pixel at (x, y); requires 0 <= x < width, 0 <= y < height.
    Rgb pixel(int x, int y) const;
    void setPixel(int x, int y, Rgb c);

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
};

// True when both images are not empty and have the same size and pixels.
bool samePicture(const Image& a, const Image& b);

// The window's current contents (its inside, without borders), in the
// colours the screen shows them (on a screen with a colour palette,
// through the colormap installed there, not the one the window names); an
// empty image when the window does not exist or is not viewable.
Image screenshot(Display* d, Window w);

// What the screen shows in `area` (root coordinates, clipped to the
// screen): the root window's pixels through the installed colormap, as a
// grab of the whole screen reads them; empty when nothing is left.
Image screenArea(Display* d, const Geometry& area);

// The colours of the colormap installed on the screen, cell by cell; empty
// when the screen has no colour palette.
std::vector<Rgb> installedColours(Display* d);

// Writes the image as a PNG file; false when it cannot be written.
bool savePng(const Image& image, const std::string& path);

// Reads a PNG file (for checking what savePng wrote); empty on failure.
Image loadPng(const std::string& path);

// XTEST input. Coordinates are relative to the inside of window `w`.
// Every call flushes and syncs, so the server has the event on return.
void movePointer(Display* d, Window w, int x, int y);
void pressButton(Display* d, unsigned button);
void releaseButton(Display* d, unsigned button);
void pressKey(Display* d, unsigned long keysym);
void releaseKey(Display* d, unsigned long keysym);
// Press then release.
void tapKey(Display* d, unsigned long keysym);

// The window WM_TRANSIENT_FOR names, if set.
std::optional<Window> transientFor(Display* d, Window w);

// The atom names in the window's _NET_WM_WINDOW_TYPE.
std::vector<std::string> windowTypes(Display* d, Window w);

// The window that holds the keyboard focus (None or PointerRoot when no
// window does).
Window inputFocus(Display* d);

// True when both windows were made by the same X client (connection): X
// gives every client its own range of resource ids.
bool sameClient(Display* d, Window a, Window b);

// Gives `w` the keyboard focus (there is no window manager to do it).
void focusWindow(Display* d, Window w);

// Sends a ClientMessage about window `w` of `type` with up to five data
// items (format 32): to the window itself, or, `toWindowManager`, to the
// root window, where the window manager takes it.
void sendClientMessage(Display* d, Window w, const char* type, const std::vector<long>& data,
                       bool toWindowManager);

// Asks the window's owner to close it the way a window manager does: a
// WM_PROTOCOLS ClientMessage carrying WM_DELETE_WINDOW.
void requestClose(Display* d, Window w);

// A D-Bus daemon of the test's own: dbus-daemon with `config`
// ("--session", or "--config-file=PATH") and `env` added to the
// environment, its address written to `addressFile`. Waits up to
// `timeoutMs` for the address and puts it in `address`: empty when none
// came (the daemon ended, or the time ran out).
std::unique_ptr<ProgramProcess> startBusDaemon(const std::string& config, const Environment& env,
                                               const std::string& addressFile, int timeoutMs,
                                               std::string& address);

// A window manager (openbox or xfwm4) on a private server, started by the
// test and ended with it. xfwm4 gets a session bus of its own. Their
// settings and caches go to a folder named after the manager and the
// display in the current directory (the build tree under ctest).
class WindowManager {
public:
    // Starts the manager `name` on `server` and waits (up to `timeoutMs`)
    // until it manages the screen (_NET_SUPPORTING_WM_CHECK); throws
    // std::runtime_error when it does not.
    WindowManager(const XvfbServer& server, const std::string& name, int timeoutMs = 15000);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

private:
    std::unique_ptr<ProgramProcess> bus_;
    std::unique_ptr<ProgramProcess> manager_;
};

// True when an EWMH window manager manages the screen.
bool windowManagerRuns(Display* d);

// The window's frame: its ancestor that is a child of the root window (the
// window itself without a window manager).
Window frameOf(Display* d, Window w);

// True when `upper`'s frame is stacked above `lower`'s.
bool isAbove(Display* d, Window upper, Window lower);

// True when the window's WM_STATE is IconicState (minimized).
bool isMinimized(Display* d, Window w);

// Asks the window manager to minimize the window, as its minimize button
// does (WM_CHANGE_STATE).
void minimizeWindow(Display* d, Window w);

// Asks the window manager to activate the window, as a click on its
// taskbar entry does (_NET_ACTIVE_WINDOW from a pager): it is restored,
// raised and focused.
void activateWindow(Display* d, Window w);

}  // namespace xh
