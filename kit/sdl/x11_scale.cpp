// The X11 desktop's scale (see x11_scale.h), looked up once on a
// connection of its own. Any thread. Depends on Xlib and screen_scale.h.
#include "x11_scale.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

#include "../platform.h"
#include "../program_identity.h"

namespace kit {
namespace x11 {
namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

DesktopScale desktopScaleOf(Display* display, const std::optional<double>& option) {
    // The option was checked as it was read.
    if (option && *option > 0) return DesktopScale{*option, ScaleSource::option, std::string()};
    ScaleSettings settings;
    settings.environment = environmentValue("NOISE_SCALE");
    settings.gdkScale = environmentValue("GDK_SCALE");
    // The resources as the connection found them when it opened (the
    // RESOURCE_MANAGER property of the first screen's root window).
    if (display) {
        if (const char* resources = XResourceManagerString(display)) settings.resources = std::string(resources);
    }
    return desktopScale(settings);
}

double desktopScale() {
    static const double scale = [] {
        Display* probe = XOpenDisplay(nullptr);
        const double option = settings().scale;
        const DesktopScale found = desktopScaleOf(probe, option > 0 ? std::optional<double>(option) : std::nullopt);
        if (probe) XCloseDisplay(probe);
        if (!found.problem.empty()) {
            std::fprintf(stderr, "%s: %s\n", core::programName().c_str(), found.problem.c_str());
            std::fflush(stderr);
        }
        return found.scale;
    }();
    return scale;
}

}  // namespace x11
}  // namespace kit
