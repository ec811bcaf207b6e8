// box_cycles: drives a program's close question on a display, for
// measurements of the message box under a checker such as valgrind.
//   box_cycles --title TITLE --box-title BOXTITLE [--cancels N] [--timeout-ms MS]
// Waits for the top-level window titled TITLE on $DISPLAY, then N times asks
// it to close and answers the box titled BOXTITLE with Escape (Cancel), then
// once more with Enter (OK). Each step waits for the box to open, take the
// keyboard focus and close again. Prints one line per box; exits 1 with a
// reason when a step does not happen within the timeout.
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xharness.h"

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "box_cycles: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    std::string title;
    std::string boxTitle;
    int cancels = 10;
    int timeoutMs = 60000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--title") title = argv[i + 1];
        else if (option == "--box-title") boxTitle = argv[i + 1];
        else if (option == "--cancels") cancels = std::atoi(argv[i + 1]);
        else if (option == "--timeout-ms") timeoutMs = std::atoi(argv[i + 1]);
        else fail("unknown option " + option);
    }
    if (title.empty() || boxTitle.empty()) fail("usage: box_cycles --title T --box-title B [--cancels N]");
    const char* name = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(name);
    if (!d) fail("cannot open display");
    xh::installQuietErrorHandler();
    const std::optional<Window> canvas = xh::findWindowByTitle(d, title, timeoutMs);
    if (!canvas) fail("no window titled " + title);
    xh::sleepMs(500);
    for (int round = 0; round <= cancels; ++round) {
        const bool last = round == cancels;
        xh::requestClose(d, *canvas);
        const std::optional<Window> box = xh::findWindowByTitle(d, boxTitle, timeoutMs, {*canvas});
        if (!box) fail("no box in round " + std::to_string(round));
        if (!xh::waitFor([&] { return xh::inputFocus(d) == *box; }, timeoutMs))
            fail("the box takes no focus in round " + std::to_string(round));
        xh::sleepMs(200);
        xh::tapKey(d, last ? XK_Return : XK_Escape);
        std::printf("box %d answered %s\n", round + 1, last ? "OK" : "Cancel");
        std::fflush(stdout);
        if (last) break;
        if (!xh::waitFor([&] { return !xh::isViewable(d, *box); }, timeoutMs))
            fail("the box stays after Cancel in round " + std::to_string(round));
        xh::sleepMs(200);
    }
    XCloseDisplay(d);
    return 0;
}
