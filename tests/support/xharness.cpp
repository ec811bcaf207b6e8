/*
 * Runs programs on a private X server and watches and drives them from outside, as another client
 * of that server. XvfbServer starts Xvfb and owns the connection that the window, picture and
 * input functions take; WindowManager and ProgramProcess start programs beside it. Window state
 * changes at any time, so lookups poll through waitFor and report a vanished window as an empty
 * result, which relies on the quiet error handler the server's constructor installs. A window
 * manager, when wanted, needs a running server first. Input functions end with XSync, so the
 * server has handled the request when they return.
 */
#include "xharness.h"

#include "child_process.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace xh {

namespace {

using Clock = std::chrono::steady_clock;

// Drops the inherited entries that `extra` names, then appends `extra`, so an override does not
// leave two entries of one name for the child to choose from. An entry without "=" counts as a
// name as a whole.
std::vector<std::string> mergedEnvironment(const Environment& extra) {
    std::vector<std::string> result;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool overridden = std::any_of(extra.begin(), extra.end(),
                                            [&](const auto& kv) { return kv.first == name; });
        if (!overridden) result.push_back(entry);
    }
    for (const auto& kv : extra) result.push_back(kv.first + "=" + kv.second);
    return result;
}

// Follows the shell's convention for signals: a program ended by SIGKILL (9) gives 137. A status
// that is neither an exit nor a signal gives -1.
int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Xlib's default handler ends the process on an error. Here a window may vanish between being
// listed and being asked about, so errors are swallowed and the calls report failure through their
// results.
int quietErrorHandler(Display*, XErrorEvent*) { return 0; }

// False makes the server create an atom it does not know yet, so a name nobody has used so far
// still gets one.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// Reads a whole property of any type; empty when absent.
struct Property {
    Atom type = None;
    // Bits per item: 8, 16 or 32, and 0 when the window has no such property.
    int format = 0;
    // Counts items, not bytes.
    unsigned long count = 0;
    std::vector<unsigned char> bytes;  // raw bytes as Xlib returns them
};

// The length limit is in 32-bit units, so one request fetches up to 4 MiB. When the property
// exists with a type other than the one asked for, the call succeeds with the real type and no
// items, so callers check the type, format or count.
Property readProperty(Display* d, Window w, Atom name, Atom type) {
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &p.type, &p.format, &p.count,
                           &after, &data) != Success) {
        return Property{};
    }
    if (data != nullptr) {
        // Format-32 items are stored as longs by Xlib.
        const std::size_t itemSize =
            p.format == 32 ? sizeof(long) : static_cast<std::size_t>(p.format / 8);
        // Where long has 8 bytes, two format-32 items take 16 bytes here, although the protocol
        // sends them as 4 bytes each.
        p.bytes.assign(data, data + p.count * itemSize);
        XFree(data);
    }
    return p;
}

// Latin-1 codes equal the first 256 Unicode code points, so two bytes are enough: 0xE9 becomes
// 0xC3 0xA9.
std::string latin1ToUtf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool contains(const std::vector<Window>& list, Window w) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

// Lists the windows anew on each poll, so one that appears while waiting is found. `matches` is
// asked about viewable windows only, and the lowest match in stacking order wins.
std::optional<Window> findWindow(Display* d, int timeoutMs,
                                 const std::function<bool(Window)>& matches) {
    std::optional<Window> found;
    // The return value is not needed, as `found` stays empty on a timeout.
    waitFor(
        [&] {
            for (Window w : clientWindows(d)) {
                if (isViewable(d, w) && matches(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

// Number of the lowest set bit and number of set bits of a colour mask.
int maskShift(unsigned long mask) {
    // For the mask 0xF800 this gives 11; a zero mask gives 0 instead of looping for ever.
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int maskBits(unsigned long mask) {
    int bits = 0;
    for (; mask != 0; mask >>= 1) bits += static_cast<int>(mask & 1UL);
    return bits;
}

// Brings one colour component to 8 bits. With the 5-bit mask 0xF800, a value of 31 becomes 255 and
// 16 becomes 16 * 255 / 31 = 131.
std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    const unsigned long value = (pixel & mask) >> maskShift(mask);
    const int bits = maskBits(mask);
    // Wider components keep their top eight bits: 1023 of a 10-bit one becomes 255.
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    const unsigned long maxValue = (1UL << bits) - 1;
    return static_cast<std::uint8_t>(value * 255UL / maxValue);
}

// The keysym selects a key, not a shift level: "A" and "a" give the same key code, and no modifier
// is pressed for the caller.
void fakeKey(Display* d, unsigned long keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(d, static_cast<KeySym>(keysym));
    // Key code 0 means that no key of the server's keyboard map has the keysym.
    if (code == 0) throw std::runtime_error("no key code for keysym " + std::to_string(keysym));
    XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    XSync(d, False);
}

}  // namespace

bool waitFor(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        if (done()) return true;
        sleepMs(pollMs);
    }
    // One more look after the deadline catches a condition that came true during the last sleep,
    // and makes a timeout of 0 a single check. The time `done` itself takes is not limited.
    return done();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---------------------------------------------------------------- Xvfb

XvfbServer::XvfbServer(int startTimeoutMs, const std::string& screen, int dpi) {
    installQuietErrorHandler();
    // The read end stays with this process; the write end is Xvfb's
    // -displayfd.
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // The read end must not leak into Xvfb or programs started later. The write end gets no such
    // flag, since Xvfb has to inherit it under the number passed in its arguments.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    // With -displayfd Xvfb picks a free display number itself, so servers started side by side do
    // not collide. -noreset keeps the server's state when its last client disconnects.
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  screen, "-nolisten", "tcp", "-noreset"};
    // Zero or less leaves Xvfb its own default resolution.
    if (dpi > 0) {
        argv.push_back("-dpi");
        argv.push_back(std::to_string(dpi));
    }
    try {
        // SIGTERM when the caller goes: Xvfb then removes its lock and socket.
        pid_ = spawn(argv, mergedEnvironment({}), {devNull, devNull, devNull}, SIGTERM);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        if (devNull >= 0) close(devNull);
        throw;
    }
    // This copy has to go before reading: while it is open, the pipe reports no end when Xvfb
    // dies, and a failed start would take the whole timeout to notice.
    close(fds[1]);
    if (devNull >= 0) close(devNull);

    // Xvfb writes the display number and a newline once it accepts clients
    // (and closes its end when it ends before).
    std::string pending;
    const std::optional<std::string> number = readLine(fds[0], pending, startTimeoutMs);
    close(fds[0]);
    if (!number || number->empty()) {
        // A constructor that throws gets no destructor call, so the child is ended and collected
        // here, as it is below when the connection fails.
        stopAndReap(pid_, SIGKILL, 0);
        throw std::runtime_error("Xvfb did not start");
    }
    // Xvfb writes the bare number, so "99" becomes ":99".
    display_ = ":" + *number;
    connection_ = XOpenDisplay(display_.c_str());
    if (connection_ == nullptr) {
        stopAndReap(pid_, SIGKILL, 0);
        throw std::runtime_error("cannot connect to Xvfb on " + display_);
    }
    // Without this, a key held down by a test would produce repeated key events depending on how
    // long it is held.
    XAutoRepeatOff(connection_);
    XSync(connection_, False);
}

// The connection closes before the server ends: Xlib ends the whole process when it uses a
// connection whose server has gone.
XvfbServer::~XvfbServer() {
    if (connection_ != nullptr) XCloseDisplay(connection_);
    stopAndReap(pid_, SIGTERM, 3000);
}

// Keeps the destructor's order. The cleared members keep the destructor from closing the
// connection twice or signalling a process id that may be in use again.
void XvfbServer::kill(int signal) {
    if (connection_ != nullptr) XCloseDisplay(connection_);
    connection_ = nullptr;
    stopAndReap(pid_, signal, 3000);
    pid_ = -1;
}

// ---------------------------------------------------------------- processes

ProgramProcess::ProgramProcess(const std::vector<std::string>& argv, const Environment& extraEnv,
                               const std::string& outputPath, bool mergeStderr,
                               const std::string& workingDirectory) {
    if (argv.empty()) throw std::invalid_argument("no program given");
    int outFd = -1;
    if (!outputPath.empty()) {
        // O_TRUNC empties a file left by an earlier run, so a test waiting for a line does not
        // find an old one.
        outFd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFd < 0) throw std::runtime_error("cannot open " + outputPath);
    }
    try {
        // SIGKILL when the caller goes: a test killed by a timeout leaves no
        // program behind.
        pid_ = spawn(argv, mergedEnvironment(extraEnv), {-1, outFd, mergeStderr ? outFd : -1}, SIGKILL,
                     workingDirectory);
    } catch (...) {
        if (outFd >= 0) close(outFd);
        throw;
    }
    // The child has its own copy of the descriptor by now; this one is no longer needed.
    if (outFd >= 0) close(outFd);
}

// The program does not outlive the object, whichever way the test ends.
ProgramProcess::~ProgramProcess() { kill(); }

// Collects the exit status once and keeps it. A process can be waited for only once, so later
// calls answer from `status_` and do not touch a process id that may have been given to another
// process.
bool ProgramProcess::reap(int options) {
    if (status_) return true;
    int status = 0;
    pid_t r = 0;
    do {
        // `options` is WNOHANG for a look or 0 to block until the program ends. An interrupted
        // wait is repeated.
        r = waitpid(pid_, &status, options);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = decodeStatus(status);
        return true;
    }
    return false;
}

// Also collects the program when it has ended, so no zombie stays behind.
bool ProgramProcess::running() { return !reap(WNOHANG); }

// Empty when the program still runs at the deadline; it is not killed then. A program ended by a
// signal gives 128 plus its number, so SIGTERM (15) gives 143.
std::optional<int> ProgramProcess::waitExit(int timeoutMs) {
    waitFor([&] { return reap(WNOHANG); }, timeoutMs, 5);
    return status_;
}

void ProgramProcess::kill() {
    // The look comes first so that an ended program is collected rather than signalled.
    if (pid_ <= 0 || reap(WNOHANG)) return;
    ::kill(pid_, SIGKILL);
    // May block, as SIGKILL cannot be caught or ignored.
    reap(0);
}

Environment fixedTimeEnvironment(const std::string& shimPath, long long seconds,
                                 Environment extra) {
    // The time is passed as whole seconds in decimal, next to the LD_PRELOAD entry added below.
    extra.emplace_back("NOISE_FIXED_TIME", std::to_string(seconds));
    return preloadEnvironment(shimPath, std::move(extra));
}

Environment preloadEnvironment(const std::string& shimPath, Environment extra) {
    extra.emplace_back("LD_PRELOAD", shimPath);
    // AddressSanitizer stops a program when another library is loaded before its runtime, which
    // preloading does, so that check is switched off. The caller's own options are copied because
    // the new entry replaces the inherited one: "detect_leaks=0" becomes
    // "detect_leaks=0:verify_asan_link_order=0".
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? std::string(asan) : std::string();
    if (!options.empty()) options += ":";
    extra.emplace_back("ASAN_OPTIONS", options + "verify_asan_link_order=0");
    return extra;
}

// ---------------------------------------------------------------- windows

void installQuietErrorHandler() {
    // A static local is initialised once, even with several threads, so repeated calls do not
    // replace a handler set later by someone else.
    static const bool installed = [] {
        XSetErrorHandler(quietErrorHandler);
        return true;
    }();
    (void)installed;
}

// Replaces the whole resource string of the first screen. Xlib reads it when a client connects, so
// it has to be set before the program under test starts.
void setResources(Display* d, const std::string& resources) {
    const Atom property = XInternAtom(d, "RESOURCE_MANAGER", False);
    XChangeProperty(d, RootWindow(d, 0), property, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(d, False);
}

// Windows come in stacking order, bottom first, which isAbove relies on. Empty when the query
// fails.
std::vector<Window> topLevelWindows(Display* d) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) != 0) {
        result.assign(children, children + count);
        if (children != nullptr) XFree(children);
    }
    return result;
}

namespace {

// The first window at or below `w` that carries WM_STATE, depth first.
std::optional<Window> clientBelow(Display* d, Window w, Atom wmState) {
    // Asked for with any type, so a format other than 0 means that the property exists. A window
    // manager puts it on the client's window, not on its own frame.
    if (readProperty(d, w, wmState, AnyPropertyType).format != 0) return w;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return std::nullopt;
    // Copied so that Xlib's list can be freed before the recursion, whichever way that returns.
    const std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : below)
        if (const std::optional<Window> found = clientBelow(d, child, wmState)) return found;
    return std::nullopt;
}

}  // namespace

std::vector<Window> clientWindows(Display* d) {
    const Atom wmState = atom(d, "WM_STATE");
    std::vector<Window> clients;
    // Without a window manager no window carries WM_STATE, and the top-level window itself is the
    // client. With one, the frame is replaced by the client inside it.
    for (Window w : topLevelWindows(d)) clients.push_back(clientBelow(d, w, wmState).value_or(w));
    return clients;
}

std::optional<pid_t> windowPid(Display* d, Window w) {
    const Property p = readProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL);
    // The client sets this property itself, so it may be missing; the result is then empty and
    // matches no process id.
    if (p.format != 32 || p.count < 1) return std::nullopt;
    long value = 0;
    // The item is stored as a long, and copying avoids reading a byte buffer through a pointer of
    // another type.
    std::memcpy(&value, p.bytes.data(), sizeof value);
    return static_cast<pid_t>(value);
}

// Tries the UTF-8 name first and falls back to the older WM_NAME, whose type decides how its bytes
// are turned into UTF-8.
std::string windowTitle(Display* d, Window w) {
    const Atom utf8 = atom(d, "UTF8_STRING");
    const Property net = readProperty(d, w, atom(d, "_NET_WM_NAME"), utf8);
    if (net.type == utf8 && net.format == 8) return std::string(net.bytes.begin(), net.bytes.end());

    const Property name = readProperty(d, w, XA_WM_NAME, AnyPropertyType);
    if (name.format != 8) return std::string();
    if (name.type == XA_STRING) return latin1ToUtf8(name.bytes);
    if (name.type == utf8) return std::string(name.bytes.begin(), name.bytes.end());
    // Compound text: let Xlib convert it.
    XTextProperty text{};
    std::vector<unsigned char> copy = name.bytes;
    // The terminating NUL is for Xlib's benefit; nitems below still gives the length without it.
    copy.push_back(0);
    text.value = copy.data();
    text.encoding = name.type;
    text.format = name.format;
    text.nitems = name.count;
    char** list = nullptr;
    int count = 0;
    // The raw bytes stand in when the conversion fails or meets characters it cannot convert,
    // which it reports with a result other than Success.
    std::string result(name.bytes.begin(), name.bytes.end());
    if (Xutf8TextPropertyToTextList(d, &text, &list, &count) == Success && count > 0) {
        result = list[0];
    }
    if (list != nullptr) XFreeStringList(list);
    return result;
}

// IsViewable means that the window and all its ancestors are mapped; a mapped window inside an
// unmapped frame does not count.
bool isViewable(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

bool waitViewable(Display* d, Window w, int timeoutMs) {
    return waitFor([&] { return isViewable(d, w); }, timeoutMs);
}

std::optional<Geometry> windowGeometry(Display* d, Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, w, &a) == 0) return std::nullopt;
    int rx = 0;
    int ry = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame under a window
    // manager. Translating the window's own origin gives its place on the screen.
    if (!XTranslateCoordinates(d, w, a.root, 0, 0, &rx, &ry, &child)) return std::nullopt;
    return Geometry{rx, ry, a.width, a.height};
}

std::optional<Window> findWindowByPid(Display* d, pid_t pid, int timeoutMs,
                                      const std::vector<Window>& exclude) {
    return findWindow(d, timeoutMs,
                      [&](Window w) { return !contains(exclude, w) && windowPid(d, w) == pid; });
}

std::optional<Window> findWindowByTitle(Display* d, const std::string& title, int timeoutMs,
                                        const std::vector<Window>& exclude) {
    return findWindow(d, timeoutMs, [&](Window w) {
        return !contains(exclude, w) && windowTitle(d, w) == title;
    });
}

// Either the process id or the title is enough, so a box that does not name its process is still
// found. The canvas is left out because it may share the process.
std::optional<Window> findMessageBox(Display* d, pid_t pid, const std::string& title,
                                     Window canvas, int timeoutMs) {
    return findWindow(d, timeoutMs, [&](Window w) {
        return w != canvas && (windowPid(d, w) == pid || windowTitle(d, w) == title);
    });
}

// ---------------------------------------------------------------- images

Image::Image(int width, int height)
    : width_(width),
      height_(height),
      rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0) {}

// Rows lie one after another, three bytes a pixel: in an image 4 wide, (1, 2) starts at (2 * 4 +
// 1) * 3 = 27. x must be below the width, as at() checks against the whole buffer and not the row.
Rgb Image::pixel(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x)) * 3;
    return Rgb{rgb_.at(i), rgb_.at(i + 1), rgb_.at(i + 2)};
}

void Image::setPixel(int x, int y, Rgb c) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                           static_cast<std::size_t>(x)) * 3;
    rgb_.at(i) = c.r;
    rgb_.at(i + 1) = c.g;
    rgb_.at(i + 2) = c.b;
}

namespace {

// The colormap the screen shows now: the installed one (a screen with a
// colour palette shows every window through it, whatever colormap the
// window names); the window's own when none is installed.
Colormap installedColormap(Display* d, Window root, Colormap fallback) {
    int count = 0;
    Colormap* installed = XListInstalledColormaps(d, root, &count);
    // The first installed colormap is taken; screens commonly have room for just one.
    const Colormap shown = installed != nullptr && count > 0 ? installed[0] : fallback;
    if (installed != nullptr) XFree(installed);
    return shown;
}

// The pixels of `area` of the drawable, of the given visual, as the screen
// shows them.
Image pixelsOf(Display* d, Drawable drawable, Window root, Visual* visual, Colormap colormap, int x, int y,
               int width, int height) {
    // Gives null when the server refuses, for example because the window has gone; the caller then
    // gets an empty image.
    XImage* xi = XGetImage(d, drawable, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           AllPlanes, ZPixmap);
    if (xi == nullptr) return Image();
    Image image(width, height);
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) {
        // A palette: pixels are cells of the colormap the screen shows.
        std::vector<XColor> palette(static_cast<std::size_t>(visual->map_entries));
        // XQueryColors looks up the cell named in each entry's `pixel`, so entry i ends up with
        // the colour of pixel value i.
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i].pixel = i;
        XQueryColors(d, installedColormap(d, root, colormap), palette.data(), static_cast<int>(palette.size()));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long p = XGetPixel(xi, column, row);
                // A pixel value beyond the palette is shown as black.
                const XColor c = p < palette.size() ? palette[p] : XColor{};
                // X colour components have 16 bits; the upper byte is kept, so 0xFFFF becomes 255.
                image.setPixel(column, row,
                               Rgb{static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
                                   static_cast<std::uint8_t>(c.blue >> 8)});
            }
        XDestroyImage(xi);
        return image;
    }
    // The image's own masks come first, with the visual's in their place when the image has none.
    const unsigned long red = xi->red_mask != 0 ? xi->red_mask : visual->red_mask;
    const unsigned long green = xi->green_mask != 0 ? xi->green_mask : visual->green_mask;
    const unsigned long blue = xi->blue_mask != 0 ? xi->blue_mask : visual->blue_mask;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned long p = XGetPixel(xi, column, row);
            image.setPixel(column, row, Rgb{channel(p, red), channel(p, green), channel(p, blue)});
        }
    XDestroyImage(xi);
    return image;
}

}  // namespace

Image screenshot(Display* d, Window w) {
    XWindowAttributes a{};
    // Reading pixels from a window that is not viewable is an X error, so such a window gives an
    // empty image at once.
    if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return Image();
    return pixelsOf(d, w, a.root, a.visual, a.colormap, 0, 0, a.width, a.height);
}

Image screenArea(Display* d, const Geometry& area) {
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, root, &a) == 0) return Image();
    // The area is clipped to the screen, as reading outside the root window fails as a whole. An
    // area at x = -10, 100 wide, is captured from 0 with width 90, so the picture's left edge is
    // then the screen's and not the area's.
    const int x = std::max(0, area.x);
    const int y = std::max(0, area.y);
    const int width = std::min(a.width, area.x + area.width) - x;
    const int height = std::min(a.height, area.y + area.height) - y;
    if (width <= 0 || height <= 0) return Image();
    return pixelsOf(d, root, root, a.visual, a.colormap, x, y, width, height);
}

std::vector<Rgb> installedColours(Display* d) {
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    // Screens without a palette give an empty list; otherwise the index in the list is the pixel
    // value.
    if (XGetWindowAttributes(d, root, &a) == 0 || a.visual->c_class == TrueColor ||
        a.visual->c_class == DirectColor)
        return {};
    std::vector<XColor> cells(static_cast<std::size_t>(a.visual->map_entries));
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i].pixel = i;
    XQueryColors(d, installedColormap(d, root, a.colormap), cells.data(), static_cast<int>(cells.size()));
    std::vector<Rgb> colours;
    for (const XColor& c : cells)
        colours.push_back(Rgb{static_cast<std::uint8_t>(c.red >> 8), static_cast<std::uint8_t>(c.green >> 8),
                              static_cast<std::uint8_t>(c.blue >> 8)});
    return colours;
}

bool samePicture(const Image& a, const Image& b) {
    // Two empty images do not count as the same, so a pair of failed captures cannot pass a
    // comparison.
    if (a.empty() || a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

bool savePng(const Image& image, const std::string& path) {
    if (image.empty()) return false;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width(), image.height());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // Cairo returns an error surface instead of null, and that has to be released too.
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    // A row may be longer than width * 4 bytes, so rows are addressed by the stride.
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Rgb c = image.pixel(x, y);
            // Cairo keeps an RGB24 pixel as a 32-bit number in the machine's byte order, with red
            // highest: {0x33, 0x66, 0x99} becomes 0x336699.
            const std::uint32_t v = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
            std::memcpy(data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, &v, sizeof v);
        }
    }
    // Tells cairo that the pixels were changed behind its back before it reads them for the file.
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

Image loadPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return Image();
    }
    const cairo_format_t format = cairo_image_surface_get_format(s);
    // Both accepted formats keep red, green and blue in the same bits, so one loop reads either.
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) {
        cairo_surface_destroy(s);
        return Image();
    }
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s);
    const int h = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint32_t v = 0;
            std::memcpy(&v, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof v);
            // Each cast keeps the lowest byte of the shifted value; the top byte, alpha in ARGB32,
            // is dropped.
            image.setPixel(x, y,
                           Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                               static_cast<std::uint8_t>(v)});
        }
    }
    cairo_surface_destroy(s);
    return image;
}

// ---------------------------------------------------------------- input

void movePointer(Display* d, Window w, int x, int y) {
    int rx = 0;
    int ry = 0;
    Window child = 0;
    // XTEST takes positions on the screen, so the window's coordinates are translated first.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
}

void pressButton(Display* d, unsigned button) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
}

void releaseButton(Display* d, unsigned button) {
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

void pressKey(Display* d, unsigned long keysym) { fakeKey(d, keysym, true); }

void releaseKey(Display* d, unsigned long keysym) { fakeKey(d, keysym, false); }

// No pause lies between the two events; press and release separately to hold a key.
void tapKey(Display* d, unsigned long keysym) {
    pressKey(d, keysym);
    releaseKey(d, keysym);
}

std::optional<Window> transientFor(Display* d, Window w) {
    Window owner = 0;
    // A window that names no owner gives an empty result.
    if (XGetTransientForHint(d, w, &owner) == 0) return std::nullopt;
    return owner;
}

std::vector<std::string> windowTypes(Display* d, Window w) {
    const Property p = readProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    std::vector<std::string> names;
    if (p.format != 32) return names;
    // The property may list several types, in the client's order of preference, and that order is
    // kept.
    for (unsigned long i = 0; i < p.count; ++i) {
        long value = 0;
        std::memcpy(&value, p.bytes.data() + i * sizeof value, sizeof value);
        char* name = XGetAtomName(d, static_cast<Atom>(value));
        if (name != nullptr) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

Window inputFocus(Display* d) {
    Window focus = 0;
    int revert = 0;
    // The result can also be None or PointerRoot, which are not windows.
    XGetInputFocus(d, &focus, &revert);
    return focus;
}

bool sameClient(Display* d, Window a, Window b) {
    // The connection's resource-id mask (resource_mask in Xlibint.h).
    const XID mask = reinterpret_cast<_XPrivDisplay>(d)->private4;
    return (a & ~mask) == (b & ~mask);
}

void focusWindow(Display* d, Window w) {
    // The window must be viewable, or the server refuses. Should it later disappear, the focus
    // falls back to the window under the pointer.
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
}

void sendClientMessage(Display* d, Window w, const char* type, const std::vector<long>& data,
                       bool toWindowManager) {
    // Zeroed, so data words the caller does not give are sent as 0.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(d, type);
    e.xclient.format = 32;
    // A format-32 client message holds five values; further ones are dropped.
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) e.xclient.data.l[i] = data[i];
    if (toWindowManager)
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    else
        XSendEvent(d, w, False, NoEventMask, &e);
    // The message has been sent when this returns, but its receiver may not have acted on it yet,
    // so callers wait for the effect.
    XSync(d, False);
}

void requestClose(Display* d, Window w) {
    // This is a request as from a title bar's close button: the client may ask the user first or
    // ignore it.
    sendClientMessage(d, w, "WM_PROTOCOLS", {static_cast<long>(atom(d, "WM_DELETE_WINDOW")), CurrentTime}, false);
}

// ---------------------------------------------------------------- window managers

std::unique_ptr<ProgramProcess> startBusDaemon(const std::string& config, const Environment& env,
                                               const std::string& addressFile, int timeoutMs,
                                               std::string& address) {
    // The daemon prints its address on standard output, which goes to the address file. With
    // --nofork it stays the process started here, so it can be watched and killed.
    auto daemon = std::make_unique<ProgramProcess>(
        std::vector<std::string>{"dbus-daemon", config, "--nofork", "--nopidfile", "--print-address=1"}, env,
        addressFile);
    address.clear();
    // Stops early when the daemon has ended. An empty `address` tells the caller that the start
    // failed.
    waitFor(
        [&] {
            std::ifstream in(addressFile);
            std::getline(in, address);
            return !address.empty() || !daemon->running();
        },
        timeoutMs);
    return daemon;
}

WindowManager::WindowManager(const XvfbServer& server, const std::string& name, int timeoutMs) {
    char cwd[4096] = ".";
    if (getcwd(cwd, sizeof cwd) == nullptr) std::strcpy(cwd, ".");
    // Manager name and display number, as in "wm-openbox-99", give each run its own settings
    // folder, so the user's own configuration has no influence.
    const std::string home = std::string(cwd) + "/wm-" + name + "-" + server.display().substr(1);
    Environment env{{"DISPLAY", server.display()},
                    {"XDG_CONFIG_HOME", home + "/config"},
                    {"XDG_CACHE_HOME", home + "/cache"},
                    {"XDG_DATA_HOME", home + "/data"},
                    {"NO_AT_BRIDGE", "1"}};
    std::vector<std::string> argv{name};
    if (name == "xfwm4") {
        // xfwm4 reads its settings over D-Bus and ends without a bus.
        std::string address;
        // Started before the bus address joins `env`, which the manager then gets complete. The
        // bus is kept in a member, as the manager needs it for as long as it runs.
        bus_ = startBusDaemon("--session", env, home + "-bus.txt", timeoutMs, address);
        if (address.empty()) throw std::runtime_error("the session bus for xfwm4 did not start");
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", address);
        argv.push_back("--compositor=off");
    }
    manager_ = std::make_unique<ProgramProcess>(argv, env);
    Display* d = server.connection();
    // The wait also ends when the manager has died, so its check is asked once more to tell the
    // two cases apart.
    if (!waitFor([&] { return windowManagerRuns(d) || !manager_->running(); }, timeoutMs) ||
        !windowManagerRuns(d))
        throw std::runtime_error(name + " did not start on " + server.display());
    // The check window comes before the manager takes windows in: openbox
    // drops a window mapped just then, which stays unmapped for good. A
    // probe window, mapped again until the manager gives it its WM_STATE,
    // shows when windows are taken in.
    const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
    const Atom wmState = atom(d, "WM_STATE");
    const bool managed = waitFor(
        [&] {
            // WM_STATE is looked at before mapping again, with 200 ms between rounds for the
            // manager to react.
            if (readProperty(d, probe, wmState, wmState).count > 0) return true;
            XMapWindow(d, probe);
            XSync(d, False);
            return false;
        },
        timeoutMs, 200);
    // Removed whether or not it was managed, so later window lists do not contain it.
    XDestroyWindow(d, probe);
    XSync(d, False);
    if (!managed) throw std::runtime_error(name + " does not manage windows on " + server.display());
}

// A running manager names a window on the root, and that window names itself. The second step
// rules out a property left by a manager that has ended, as its window no longer answers.
bool windowManagerRuns(Display* d) {
    const Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    const auto named = [&](Window w) -> Window {
        const Property p = readProperty(d, w, check, XA_WINDOW);
        if (p.format != 32 || p.count != 1) return 0;
        long value = 0;
        std::memcpy(&value, p.bytes.data(), sizeof value);
        return static_cast<Window>(value);
    };
    const Window checkWindow = named(DefaultRootWindow(d));
    return checkWindow != 0 && named(checkWindow) == checkWindow;
}

// Climbs from parent to parent up to the child of the root. Without a window manager that is the
// window itself.
Window frameOf(Display* d, Window w) {
    for (;;) {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, w, &root, &parent, &children, &count) == 0) return w;
        if (children != nullptr) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

bool isAbove(Display* d, Window upper, Window lower) {
    const std::vector<Window> stack = topLevelWindows(d);  // bottom to top
    // Stacking order is known between top-level windows only, so each window is replaced by its
    // frame before the comparison.
    const auto at = [&](Window w) { return std::find(stack.begin(), stack.end(), frameOf(d, w)); };
    const auto u = at(upper);
    const auto l = at(lower);
    // False when either window is not in the list, and for two windows inside the same frame.
    return u != stack.end() && l != stack.end() && u > l;
}

bool isMinimized(Display* d, Window w) {
    const Atom wmState = atom(d, "WM_STATE");
    const Property p = readProperty(d, w, wmState, wmState);
    // A window the manager has not taken in has no state and counts as not minimized.
    if (p.format != 32 || p.count < 1) return false;
    long state = 0;
    std::memcpy(&state, p.bytes.data(), sizeof state);
    return state == IconicState;
}

void minimizeWindow(Display* d, Window w) {
    // Sends a request to the window manager, so it takes one to act on it; isMinimized tells when
    // it has.
    XIconifyWindow(d, w, DefaultScreen(d));
    XSync(d, False);
}

void activateWindow(Display* d, Window w) {
    // Source 2: from a pager or taskbar.
    sendClientMessage(d, w, "_NET_ACTIVE_WINDOW", {2, CurrentTime, 0}, true);
}

}  // namespace xh
