// The desktop's scale: how many device pixels the kit shows for each of the
// program's pixels, found once at start from what the desktop says. Pure
// functions of the texts they are given (the backend reads the environment
// and the screen's resources): callable from any thread.
// Depends on nothing.
#pragma once

#include <optional>
#include <string>

namespace kit {

// The smallest and largest scale the kit accepts from any source.
constexpr double kSmallestScale = 0.5;
constexpr double kLargestScale = 8.0;

// Where a desktop scale came from.
enum class ScaleSource { option, environment, gdkScale, xftDpi, none };

// What the desktop says, as texts; an empty optional is a setting that is
// not there.
struct ScaleSettings {
    std::optional<std::string> option;        // the --scale option's value
    std::optional<std::string> environment;   // NOISE_SCALE
    std::optional<std::string> gdkScale;      // GDK_SCALE
    std::optional<std::string> resources;     // the screen's X resources (RESOURCE_MANAGER)
};

struct DesktopScale {
    double scale = 1.0;
    ScaleSource source = ScaleSource::none;
    // Empty, or a line for stderr naming a setting the kit could not use
    // (it went on to the next source).
    std::string problem;
};

// A scale written as a plain decimal number ("2", "1.5", " 1.25 "),
// between kSmallestScale and kLargestScale; nothing for anything else
// (signs, exponents, words, "2x", out of range).
std::optional<double> parseScale(const std::string& text);

// The value of the Xft.dpi resource in an X resource string ("name:\tvalue"
// lines, as RESOURCE_MANAGER holds them); nothing when it is absent or not
// a positive decimal number. The last line for the name wins, as Xlib's
// resource database reads it.
std::optional<double> xftDpi(const std::string& resources);

// The scale to use: the --scale option, else NOISE_SCALE, else GDK_SCALE
// (a whole number, as GTK reads it: a fraction is cut to its whole part),
// else Xft.dpi / 96 (never below 1: a screen set below 96 dpi still shows
// each program pixel as one device pixel; never above kLargestScale), else
// 1. A setting that is there but unusable is named in `problem`.
DesktopScale desktopScale(const ScaleSettings& settings);

}  // namespace kit
