// How long a burst of F12 presses holds up the picture. Opens a 768 x 512
// canvas and draws a new picture on it every 4 ms from main, as cloudsky
// does (one bitmap copy under the drawing lock); after a calm spell, sends
// F12 presses to the window through XTEST, 5 ms apart, and meanwhile
// watches what the window shows from an X connection of its own. Prints,
// for the calm spell and for the burst: the longest bitmap copy (the
// drawing held up), the longest time between two frames of main, and the
// longest time the window's picture stood still; then how long the files
// took and how many distinct pictures they hold.
//   f12_burst [presses]   (default 100; needs DISPLAY, see tools/bench.sh)
// The pictures go to a fresh folder under /tmp, removed at the end; the
// kit's lines naming them go to printed.txt there.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kWidth = 768;
constexpr int kHeight = 512;
constexpr auto kFramePeriod = std::chrono::milliseconds(4);
constexpr auto kPressGap = std::chrono::milliseconds(5);
constexpr auto kCalmSpell = std::chrono::seconds(2);

// When the first press went out; written once, before burstStarted.
Clock::time_point burstStartedAt;
std::atomic<bool> burstStarted{false};
std::atomic<bool> finished{false};

// The burst's start, or the end of time while it has not started.
Clock::time_point burstStart() {
    return burstStarted.load(std::memory_order_acquire) ? burstStartedAt : Clock::time_point::max();
}

// The longest of the measured spans, split at the burst's start.
struct Longest {
    double calm = 0;
    double burst = 0;
    void add(Clock::time_point at, double ms) {
        double& slot = at < burstStart() ? calm : burst;
        slot = std::max(slot, ms);
    }
};

// The top-level window whose _NET_WM_PID is this process.
Window ownWindow(Display* d) {
    const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1) {
            long pid = 0;
            std::memcpy(&pid, data, sizeof pid);
            if (pid == getpid()) found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// Watches a corner of the window: every change of its pixels is a new
// picture shown; the longest time without one is the picture's stall.
void watchPicture(Display* d, Window canvas, Longest& still) {
    std::vector<char> last;
    Clock::time_point lastChange = Clock::now();
    while (!finished.load()) {
        XImage* image = XGetImage(d, canvas, 0, 0, 16, 16, AllPlanes, ZPixmap);
        const Clock::time_point now = Clock::now();
        if (!image) continue;
        const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * 16;
        std::vector<char> pixels(image->data, image->data + bytes);
        XDestroyImage(image);
        if (pixels != last) {
            if (!last.empty()) still.add(lastChange, Ms(now - lastChange).count());
            last.swap(pixels);
            lastChange = now;
        }
    }
}

void pressF12s(Display* d, Window canvas, int presses) {
    XSetInputFocus(d, canvas, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(kCalmSpell);
    const KeyCode f12 = XKeysymToKeycode(d, XK_F12);
    burstStartedAt = Clock::now();
    burstStarted.store(true, std::memory_order_release);
    Clock::time_point next = burstStartedAt;
    for (int i = 0; i < presses; ++i) {
        std::this_thread::sleep_until(next);
        XTestFakeKeyEvent(d, f12, True, CurrentTime);
        XTestFakeKeyEvent(d, f12, False, CurrentTime);
        XSync(d, False);
        next += kPressGap;
    }
}

int linesIn(const std::string& path) {
    std::ifstream in(path);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    if (!XInitThreads()) return 2;
    char folderTemplate[] = "/tmp/f12-burst-XXXXXX";
    const char* folder = mkdtemp(folderTemplate);
    if (!folder || chdir(folder) != 0) {
        std::perror("f12_burst: no folder for the pictures");
        return 2;
    }
    // A home without a pictures folder: the pictures go into the current
    // folder, this one, and never into the user's own.
    setenv("HOME", folder, 1);
    unsetenv("XDG_CONFIG_HOME");
    // The report keeps the real stdout; the kit's lines go to printed.txt.
    std::FILE* report = fdopen(dup(STDOUT_FILENO), "w");
    const int printed = open("printed.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!report || printed < 0 || dup2(printed, STDOUT_FILENO) < 0) return 2;

    createCanvas(kWidth, kHeight, true);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    Window canvas = 0;
    for (int tries = 0; tries < 200 && !canvas; ++tries) {
        canvas = ownWindow(d);
        if (!canvas) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!canvas) {
        std::fprintf(report, "f12_burst: the canvas window is not to be found\n");
        return 2;
    }
    Display* watcher = XOpenDisplay(nullptr);
    if (!watcher) return 2;

    Longest copy, frame, still;
    std::thread watching(watchPicture, watcher, canvas, std::ref(still));
    std::thread pressing(pressF12s, d, canvas, presses);

    // A frame buffer as the pixel programs keep it: 24-bit, bottom-up.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 3);
    BITMAPINFO info{};
    info.bmiHeader = {40, kWidth, kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const std::string printedPath = std::string(folder) + "/printed.txt";
    Clock::time_point lastFrame = Clock::now();
    Clock::time_point allWritten{};
    for (unsigned n = 0;; ++n) {
        std::memset(pixels.data(), static_cast<int>(n * 7 % 251), pixels.size());
        const Clock::time_point start = Clock::now();
        txLock();
        SetDIBitsToDevice(canvasSurface(), 0, 0, kWidth, kHeight, 0, 0, 0, kHeight, pixels.data(), &info,
                          DIB_RGB_COLORS);
        txUnlock();
        const Clock::time_point end = Clock::now();
        copy.add(start, Ms(end - start).count());
        frame.add(lastFrame, Ms(end - lastFrame).count());
        lastFrame = end;
        if (burstStarted.load() && n % 25 == 0 && allWritten == Clock::time_point{} &&
            linesIn(printedPath) >= presses)
            allWritten = end;
        if (allWritten != Clock::time_point{} && end - allWritten > std::chrono::milliseconds(300)) break;
        if (end - burstStart() > std::chrono::seconds(60)) break;
        std::this_thread::sleep_until(start + kFramePeriod);
    }
    finished.store(true);
    pressing.join();
    watching.join();

    // The pictures: how many, and how many different ones.
    std::set<std::string> distinct;
    int files = 0;
    if (DIR* dir = opendir(".")) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
            ++files;
            distinct.insert(fileBytes(name));
            unlink(name.c_str());
        }
        closedir(dir);
    }
    unlink("printed.txt");
    rmdir(folder);

    std::fprintf(report, "f12_burst: %d presses of F12, %lld ms apart, while a new 768x512 picture is drawn every %lld ms\n",
                 presses, static_cast<long long>(kPressGap.count()), static_cast<long long>(kFramePeriod.count()));
    std::fprintf(report, "  %-40s %10s %10s\n", "longest", "calm (2 s)", "burst");
    std::fprintf(report, "  %-40s %7.2f ms %7.2f ms\n", "bitmap copy under the drawing lock", copy.calm, copy.burst);
    std::fprintf(report, "  %-40s %7.2f ms %7.2f ms\n", "time between two frames of main", frame.calm, frame.burst);
    std::fprintf(report, "  %-40s %7.2f ms %7.2f ms\n", "window's picture standing still", still.calm, still.burst);
    if (allWritten != Clock::time_point{})
        std::fprintf(report, "  all %d files written %.0f ms after the first press\n", presses,
                     Ms(allWritten - burstStart()).count());
    else
        std::fprintf(report, "  not all files written within 60 s\n");
    std::fprintf(report, "  %d files, %zu distinct pictures\n", files, distinct.size());
    std::fflush(report);
    _exit(0);
}
