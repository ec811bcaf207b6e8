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
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Options {
    std::string title = "xh test window";
    unsigned long rgb = 0x336699;
    int width = 200;
    int height = 150;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--title") {
            o.title = value;
        } else if (flag == "--color") {
            o.rgb = std::strtoul(value, nullptr, 16);
        } else if (flag == "--size") {
            std::sscanf(value, "%dx%d", &o.width, &o.height);
        }
    }
    return o;
}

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

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string keyName(XKeyEvent* e) {
    const KeySym sym = XLookupKeysym(e, 0);
    const char* name = XKeysymToString(sym);
    return name != nullptr ? name : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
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
                say("motion " + std::to_string(e.xmotion.x) + " " + std::to_string(e.xmotion.y));
                break;
            case ButtonPress:
            case ButtonRelease:
                say(std::string(e.type == ButtonPress ? "button-press " : "button-release ") +
                    std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) + " " +
                    std::to_string(e.xbutton.y));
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
                say(std::string(e.type == KeyPress ? "key-press " : "key-release ") + name);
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
