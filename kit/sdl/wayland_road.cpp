// The road choice, and how the Wayland road learns and tells that its
// compositor is gone (see wayland_road.h).
#include "wayland_road.h"

#include <SDL_syswm.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lost_line.h"

namespace kit {
namespace sdl {
namespace {

std::atomic<Road> chosen{Road::x11};
std::string refusedWayland;  // set before the window thread starts

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// What the probe looks for among the compositor's globals.
struct Globals {
    bool seat = false;
    bool compositor = false;
    bool shell = false;
};

void onGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) g->seat = true;
    if (std::strcmp(interface, "wl_compositor") == 0) g->compositor = true;
    if (std::strcmp(interface, "xdg_wm_base") == 0) g->shell = true;
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// Connects to the compositor once on a connection of the kit's own and
// looks at what it offers; empty when SDL's Wayland driver can use it,
// else why not. (SDL 2.26 crashes as it starts on a compositor without a
// seat, such as weston's headless one.)
std::string probeCompositor() {
    // libwayland would say so on stderr itself, in a line of its own.
    const char* named = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if ((!named || named[0] != '/') && (!runtime || !*runtime)) return "XDG_RUNTIME_DIR is not set";
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return std::string("cannot connect to it (") + std::strerror(errno) + ")";
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    if (!answered) return "it does not answer";
    if (!g.compositor) return "the compositor offers no surfaces (wl_compositor)";
    if (!g.shell) return "the compositor offers no windows (xdg_wm_base)";
    if (!g.seat) return "the compositor offers no seat (wl_seat) for the keyboard and pointer";
    return std::string();
}

// The name of the Wayland display, as libwayland finds it.
std::string waylandDisplayName() {
    const std::string named = variable("WAYLAND_DISPLAY");
    return named.empty() ? "wayland-0" : named;
}

// The lost-compositor line, made while nothing has gone wrong yet.
LostLine lostLine;

}  // namespace

RoadChoice chooseRoad(std::string& error) {
    RoadChoice choice;
    refusedWayland.clear();
    const std::string forced = variable("SDL_VIDEODRIVER");
    const bool wantWayland = forced == "wayland" || (forced.empty() && !variable("WAYLAND_DISPLAY").empty());
    if (wantWayland) {
        const std::string name = waylandDisplayName();
        const std::string refused = probeCompositor();
        if (refused.empty()) {
            choice.ok = true;
            choice.road = Road::wayland;
            choice.display = name;
            chosen.store(Road::wayland);
            return choice;
        }
        refusedWayland = "the Wayland display " + name + " cannot be used: " + refused;
        if (forced == "wayland") {
            error = refusedWayland + " (SDL_VIDEODRIVER=wayland)";
            return choice;
        }
    }
    chosen.store(Road::x11);
    choice.road = Road::x11;
    choice.waylandRefused = refusedWayland;
    choice.display = variable("DISPLAY");
    if (choice.display.empty()) {
        if (!refusedWayland.empty())
            error = "no display: " + refusedWayland + ", and DISPLAY is not set";
        else if (forced.empty())
            error = "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); run it in a desktop session, "
                    "or on an X server, for example under xvfb-run";
        else
            error = "no display (DISPLAY is not set); run it on an X server, for example under xvfb-run";
        return choice;
    }
    choice.ok = true;
    return choice;
}

Road road() { return chosen.load(); }

std::string waylandTriedToo() {
    return refusedWayland.empty() ? std::string() : " (Wayland was tried first: " + refusedWayland + ")";
}

namespace wayland {

void setHints() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
}

void prepareLostLine(const std::string& programName, const std::string& displayName) {
    lostLine.prepare(programName + ": the connection to the Wayland display " + displayName + " was lost\n");
}

Uint32 canvasWindowFlags() { return road() == Road::wayland ? SDL_WINDOW_ALLOW_HIGHDPI : 0; }

Uint32 canvasRendererFlags() { return road() == Road::wayland ? 0 : SDL_RENDERER_SOFTWARE; }

Uint32 boxWindowFlags() { return road() == Road::wayland ? SDL_WINDOW_ALLOW_HIGHDPI : 0; }

int pixelsPerPoint(SDL_Window* window) {
    if (!window || road() != Road::wayland) return 1;
    int points = 0, pixels = 0, h = 0;
    SDL_GetWindowSize(window, &points, &h);
    SDL_GetWindowSizeInPixels(window, &pixels, &h);
    // Wayland's buffer scales are whole numbers; anything else is no scale.
    if (points <= 0 || pixels <= points || pixels % points != 0) return 1;
    return pixels / points;
}

void canvasPixelSize(SDL_Window* window, int& width, int& height) {
    if (road() == Road::wayland)
        SDL_GetWindowSizeInPixels(window, &width, &height);
    else
        SDL_GetWindowSize(window, &width, &height);
}

void pointToPixel(SDL_Window* window, int& x, int& y) {
    if (road() != Road::wayland) return;
    int points[2] = {0, 0};
    int pixels[2] = {0, 0};
    SDL_GetWindowSize(window, &points[0], &points[1]);
    SDL_GetWindowSizeInPixels(window, &pixels[0], &pixels[1]);
    if (points[0] <= 0 || points[1] <= 0 || (points[0] == pixels[0] && points[1] == pixels[1])) return;
    // (x + 1/2) points, in pixels, rounded down: 64-bit, no overflow.
    x = static_cast<int>(((2 * static_cast<long long>(x) + 1) * pixels[0]) / (2 * static_cast<long long>(points[0])));
    y = static_cast<int>(((2 * static_cast<long long>(y) + 1) * pixels[1]) / (2 * static_cast<long long>(points[1])));
}

void endIfConnectionLost(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    if (wl_display_get_error(info.info.wl.display) == 0) return;
    lostLine.end();
}

}  // namespace wayland
}  // namespace sdl
}  // namespace kit
