// The X11 desktop's scale (see screen_scale.h): the --scale option, else
// the environment (NOISE_SCALE, GDK_SCALE), else the screen's resources
// (Xft.dpi), found once per process on a connection of its own.
//
// Thread rules: callable from any thread; the first call does the lookup
// (with DISPLAY set), the others return its result.
// Depends on Xlib and screen_scale.h.
#pragma once

#include <optional>
#include <string>

#include "screen_scale.h"

// Xlib's connection type, as <X11/Xlib.h> declares it.
typedef struct _XDisplay Display;

namespace kit {
namespace x11 {

// The scale for windows on `display`'s screen; `option` is the value of
// the --scale option when one was given.
DesktopScale desktopScaleOf(Display* display, const std::optional<double>& option);

// The scale the kit's windows use in this process: desktopScaleOf the
// display DISPLAY names, with the --scale option. A setting that cannot
// be used is named on stderr once, and the next source is used.
double desktopScale();

}  // namespace x11
}  // namespace kit
