// The desktop's scale from what the desktop says (see screen_scale.h):
// pure; any thread.
#include "screen_scale.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Moves two indices towards each other over the white space; a text of nothing else leaves them
// equal and yields an empty string.
std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isSpace(text[first])) ++first;
    while (last > first && isSpace(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// A non-negative decimal number: digits, optionally a point and more
// digits, at least one digit in all; read without the C library's locale.
std::optional<double> parseDecimal(const std::string& raw) {
    const std::string text = trimmed(raw);
    // The length is taken after trimming, so padding does not count; at most 32 digits keep the
    // sum far inside a double's range.
    if (text.empty() || text.size() > 32) return std::nullopt;
    double whole = 0, fraction = 0, unit = 1;
    bool digits = false, point = false;
    // For "1.25", whole becomes 1, then unit 0.1 adds 0.2 and unit 0.01 adds 0.05. A second point
    // fails the first test and ends in the refusal below, as a sign or an exponent does.
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                unit /= 10;
                fraction += (c - '0') * unit;
            } else {
                whole = whole * 10 + (c - '0');
            }
        } else {
            return std::nullopt;
        }
    }
    // A lone "." gets this far without a digit; "5." and ".5" are accepted.
    if (!digits) return std::nullopt;
    return whole + fraction;
}

bool inRange(double scale) { return scale >= kSmallestScale && scale <= kLargestScale; }

}  // namespace

std::optional<double> parseScale(const std::string& text) {
    const std::optional<double> value = parseDecimal(text);
    if (!value || !inRange(*value)) return std::nullopt;
    return value;
}

std::optional<double> xftDpi(const std::string& resources) {
    std::optional<double> dpi;
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string::npos) end = resources.size();
        const std::string line = resources.substr(start, end - start);
        // Moved on before the name is tested, so that the continue below cannot meet the same line
        // again.
        start = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || trimmed(line.substr(0, colon)) != "Xft.dpi") continue;
        const std::optional<double> value = parseDecimal(line.substr(colon + 1));
        // A later unusable line also clears an earlier good value: 120 followed by "abc" gives
        // nothing.
        dpi = value && *value > 0 ? value : std::nullopt;
    }
    return dpi;
}

// Tries the sources in order of precedence and returns at the first usable one, taking along the
// complaint about a source refused before it.
DesktopScale desktopScale(const ScaleSettings& settings) {
    DesktopScale result;
    // Only the first complaint is kept, the one about the highest-ranking setting refused.
    auto note = [&result](const std::string& line) {
        if (result.problem.empty()) result.problem = line;
    };
    const std::string range = " (a number from 0.5 to 8 is expected)";
    if (settings.option) {
        if (const std::optional<double> s = parseScale(*settings.option))
            return DesktopScale{*s, ScaleSource::option, result.problem};
        note("the scale '" + *settings.option + "' cannot be used" + range);
    }
    if (settings.environment) {
        if (const std::optional<double> s = parseScale(*settings.environment))
            return DesktopScale{*s, ScaleSource::environment, result.problem};
        note("NOISE_SCALE='" + *settings.environment + "' cannot be used" + range);
    }
    if (settings.gdkScale) {
        // Not parseScale, since the range applies after the cut: "8.5" becomes 8 and passes, "0.5"
        // becomes 0 and is refused.
        const std::optional<double> s = parseDecimal(*settings.gdkScale);
        const double whole = s ? std::floor(*s) : 0;
        if (whole >= 1 && whole <= kLargestScale) return DesktopScale{whole, ScaleSource::gdkScale, result.problem};
        note("GDK_SCALE='" + *settings.gdkScale + "' cannot be used (a whole number from 1 to 8 is expected)");
    }
    if (settings.resources) {
        // 144 dpi gives 1.5; 72 gives 0.75, raised to 1; 960 gives 10, lowered to 8.
        if (const std::optional<double> dpi = xftDpi(*settings.resources))
            return DesktopScale{std::clamp(*dpi / 96.0, 1.0, kLargestScale), ScaleSource::xftDpi, result.problem};
    }
    return result;
}

}  // namespace kit
