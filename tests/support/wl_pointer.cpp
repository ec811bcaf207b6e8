// A pointer for tests on a Wayland compositor whose seat has no devices:
// it keeps one wlroots virtual pointer open for as long as it runs and
// moves and clicks it on command. (One-shot tools that open a virtual
// pointer, send an event and quit deliver nothing to clients.)
//
// Usage: wl_pointer (with WAYLAND_DISPLAY and XDG_RUNTIME_DIR set)
// Reads one command a line on stdin and answers each with "ok" on stdout
// once the compositor has handled it (a round trip), or "error TEXT":
//   move X Y XEXTENT YEXTENT   absolute motion: X/XEXTENT of the layout's width
//   press BUTTON               a button down (Linux input code, 272 = left)
//   release BUTTON             a button up
// Prints "ready" first, or "error ..." and exits 1 when the compositor has no
// virtual-pointer manager or no seat. Ends at the end of stdin.
#include "wl_virtual_pointer-client.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* manager = nullptr;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t /*version*/) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g->seat == nullptr) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        g->manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

// Milliseconds of the monotonic clock, as input event times are.
uint32_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u +
                                 static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void say(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        say("error cannot connect to the Wayland display");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &g);
    wl_display_roundtrip(display);
    if (g.manager == nullptr || g.seat == nullptr) {
        say(g.manager == nullptr ? "error the compositor has no virtual pointer manager"
                                 : "error the compositor has no seat");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.manager, g.seat);
    if (wl_display_roundtrip(display) < 0) {
        say("error the compositor refused the virtual pointer");
        return 1;
    }
    say("ready");

    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "move") {
            uint32_t x = 0, y = 0, xExtent = 0, yExtent = 0;
            if (!(words >> x >> y >> xExtent >> yExtent) || xExtent == 0 || yExtent == 0) {
                say("error move needs X Y XEXTENT YEXTENT");
                continue;
            }
            zwlr_virtual_pointer_v1_motion_absolute(pointer, nowMs(), x, y, xExtent, yExtent);
        } else if (command == "press" || command == "release") {
            uint32_t button = 0;
            if (!(words >> button)) {
                say("error " + command + " needs BUTTON");
                continue;
            }
            zwlr_virtual_pointer_v1_button(pointer, nowMs(), button,
                                           command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                              : WL_POINTER_BUTTON_STATE_RELEASED);
        } else {
            say("error unknown command " + command);
            continue;
        }
        zwlr_virtual_pointer_v1_frame(pointer);
        if (wl_display_roundtrip(display) < 0) {
            say("error the connection to the compositor was lost");
            return 1;
        }
        say("ok");
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g.manager);
    wl_seat_destroy(g.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
