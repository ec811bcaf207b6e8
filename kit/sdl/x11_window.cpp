// What the kit asks of the window manager (see x11_window.h), in raw Xlib
// on the connection SDL opened for the window. Window thread only. Depends
// on SDL2 and Xlib.
#include "x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <type_traits>

namespace kit {
namespace x11 {

// The header keeps Xlib out, so it names Xlib's Window by what it is.
static_assert(std::is_same_v<::Window, unsigned long>);

Handle handleOf(SDL_Window* window) {
    Handle h;
    if (!window) return h;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return h;
    h.display = info.info.x11.display;
    h.window = info.info.x11.window;
    return h;
}

namespace {

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// True when an EWMH window manager runs: the root names a check window
// that exists and names itself.
bool windowManagerRuns(Display* d) {
    const ::Window root = DefaultRootWindow(d);
    const Atom check = atom(d, "_NET_SUPPORTING_WM_CHECK");
    const auto checkWindowOf = [&](::Window w, ::Window& found) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        found = 0;
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) !=
            Success)
            return false;
        if (data && format == 32 && count == 1) found = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return found != 0;
    };
    ::Window named = 0;
    ::Window self = 0;
    return checkWindowOf(root, named) && checkWindowOf(named, self) && self == named;
}

bool isViewable(Display* d, ::Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

}  // namespace

bool clientArea(SDL_Window* window, PlaneRect& area) {
    const Handle h = handleOf(window);
    if (!h) return false;
    XWindowAttributes a{};
    if (XGetWindowAttributes(h.display, h.window, &a) == 0) return false;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(h.display, h.window, a.root, 0, 0, &x, &y, &child)) return false;
    area = PlaneRect{x, y, a.width, a.height};
    return true;
}

void placeClientArea(SDL_Window* window, int x, int y) {
    const Handle h = handleOf(window);
    if (!h) return;
    // Static gravity: the window manager keeps the window's own area where
    // the window is and puts its frame round it, instead of putting the
    // frame's corner there.
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    if (XGetWMNormalHints(h.display, h.window, hints, &supplied) == 0) hints->flags = 0;
    hints->flags |= PWinGravity | USPosition;
    hints->win_gravity = StaticGravity;
    hints->x = x;
    hints->y = y;
    XSetWMNormalHints(h.display, h.window, hints);
    XFree(hints);
    XMoveWindow(h.display, h.window, x, y);
    XFlush(h.display);
}

bool hasWindowManager(SDL_Window* window) {
    const Handle h = handleOf(window);
    return h && windowManagerRuns(h.display);
}

void activate(SDL_Window* window) {
    const Handle h = handleOf(window);
    if (!h) return;
    if (windowManagerRuns(h.display)) {
        // Source 2: the request comes from the user's own action (a close
        // request, a click on the canvas), which window managers honour
        // without their focus-stealing checks; it also restores a
        // minimized window.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = h.window;
        e.xclient.message_type = atom(h.display, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        e.xclient.data.l[2] = 0;
        XSendEvent(h.display, DefaultRootWindow(h.display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // Nobody else stacks the windows or hands out the focus.
        XRaiseWindow(h.display, h.window);
        if (isViewable(h.display, h.window)) XSetInputFocus(h.display, h.window, RevertToParent, CurrentTime);
    }
    XFlush(h.display);
}

void minimize(SDL_Window* window) {
    const Handle h = handleOf(window);
    if (!h) return;
    XIconifyWindow(h.display, h.window, DefaultScreen(h.display));
    XFlush(h.display);
}

bool isMinimized(SDL_Window* window) {
    const Handle h = handleOf(window);
    if (!h) return false;
    const Atom wmState = atom(h.display, "WM_STATE");
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(h.display, h.window, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                           &data) != Success)
        return false;
    const bool iconic = data && format == 32 && count >= 1 && *reinterpret_cast<unsigned long*>(data) == IconicState;
    if (data) XFree(data);
    return iconic;
}

bool isStateChange(const SDL_Event& event, SDL_Window* window) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != PropertyNotify) return false;
    const Handle h = handleOf(window);
    return h && x.xproperty.window == h.window && x.xproperty.atom == atom(h.display, "WM_STATE");
}

bool isFocusIn(const SDL_Event& event, SDL_Window* window) {
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != FocusIn || x.xfocus.detail == NotifyInferior || x.xfocus.detail == NotifyPointer)
        return false;
    const Handle h = handleOf(window);
    return h && x.xfocus.window == h.window;
}

void finishRequests(SDL_Window* window) {
    if (const Handle h = handleOf(window)) XSync(h.display, False);
}

bool keyEventOf(const SDL_Event& event, KeyEvent& key) {
    if (event.type != SDL_SYSWMEVENT) return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type != KeyPress && x.type != KeyRelease) return false;
    XKeyEvent copy = x.xkey;
    key.window = x.xkey.window;
    key.keysym = XLookupKeysym(&copy, 0);
    key.down = x.type == KeyPress;
    return true;
}

}  // namespace x11
}  // namespace kit
