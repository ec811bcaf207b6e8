// A small X client the harness is tested against: it behaves like one of
// the demo programs seen from outside. It opens a window of one colour with
// _NET_WM_PID and a UTF-8 title, reports the input it receives on stdout,
// and when asked to close shows a confirmation window (same pid, titled with
// its own path): Return there ends the process with exit code 0, Escape
// closes the confirmation and goes on.
//
// Usage: xh_testwindow [--title T] [--color RRGGBB] [--size WxH]
// Output lines: "ready", "motion X Y", "button-press B X Y",
// "button-release B X Y", "key-press NAME", "key-release NAME",
// "close-requested", "cancelled".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testwindow_lines.h"

namespace {

using testwindow::say;

unsigned long pixelFor(Visual* v, unsigned long rgb) {
    auto place = [](unsigned long value8, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && ((mask >> shift) & 1UL) == 0) ++shift;
        int bits = 0;
        while (((mask >> (shift + bits)) & 1UL) != 0) ++bits;
        const unsigned long scaled = bits >= 8 ? value8 << (bits - 8) : value8 >> (8 - bits);
        return (scaled << shift) & mask;
    };
    return place((rgb >> 16) & 0xFF, v->red_mask) | place((rgb >> 8) & 0xFF, v->green_mask) |
           place(rgb & 0xFF, v->blue_mask);
}

Window makeWindow(Display* d, const std::string& title, unsigned long rgb, int w, int h) {
    const int screen = DefaultScreen(d);
    const Window win = XCreateSimpleWindow(
        d, RootWindow(d, screen), 100, 100, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
        0, pixelFor(DefaultVisual(d, screen), rgb));
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const auto* titleBytes = reinterpret_cast<const unsigned char*>(title.c_str());
    const int titleLength = static_cast<int>(title.size());
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                    titleBytes, titleLength);
    XChangeProperty(d, win, XA_WM_NAME, utf8, 8, PropModeReplace, titleBytes, titleLength);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, win, &deleteWindow, 1);
    XSelectInput(d, win,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                     KeyReleaseMask | PointerMotionMask | StructureNotifyMask);
    XMapWindow(d, win);
    return win;
}

std::string keyName(XKeyEvent* e) {
    const KeySym sym = XLookupKeysym(e, 0);
    const char* name = XKeysymToString(sym);
    return name != nullptr ? name : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    testwindow::Options defaults;
    defaults.title = "xh test window";
    const testwindow::Options o = testwindow::parse(argc, argv, defaults);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "cannot open display\n");
        return 2;
    }
    const Window canvas = makeWindow(d, o.title, o.rgb, o.width, o.height);
    Window dialog = 0;
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    bool announced = false;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapNotify:
                if (e.xmap.window == canvas && !announced) {
                    announced = true;
                    say("ready");
                }
                break;
            case MotionNotify:
                say(testwindow::motionLine(e.xmotion.x, e.xmotion.y));
                break;
            case ButtonPress:
            case ButtonRelease:
                say(testwindow::buttonLine(e.type == ButtonPress, e.xbutton.button, e.xbutton.x, e.xbutton.y));
                break;
            case KeyPress:
            case KeyRelease: {
                const std::string name = keyName(&e.xkey);
                if (e.xkey.window == dialog && dialog != 0 && e.type == KeyPress) {
                    if (name == "Return") {
                        XCloseDisplay(d);
                        return 0;
                    }
                    if (name == "Escape") {
                        XDestroyWindow(d, dialog);
                        dialog = 0;
                        say("cancelled");
                    }
                    break;
                }
                say(testwindow::keyLine(e.type == KeyPress, name));
                break;
            }
            case ClientMessage:
                if (e.xclient.message_type == protocols &&
                    static_cast<Atom>(e.xclient.data.l[0]) == deleteWindow &&
                    e.xclient.window == canvas) {
                    say("close-requested");
                    if (dialog == 0) dialog = makeWindow(d, argv[0], 0xC0C0C0, 120, 60);
                }
                break;
            default:
                break;
        }
    }
}
