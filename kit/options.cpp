// The kit's command-line options (see options.h): parsing, pure; any
// thread. Depends on nothing beyond the standard library.
#include "options.h"

#include <optional>

namespace kit {
namespace {

std::string tryHelp(const ProgramText& program) { return "Try '" + program.name + " --help'.\n"; }

// Builds the outcome for a wrong command line: status 2 with the text in `err` alone, so stdout
// stays empty. `settings` keeps its defaults, because a fresh Options is returned rather than the
// caller's partly filled one.
Options fail(const ProgramText& program, const std::string& reason) {
    Options o;
    o.run = false;
    o.exitCode = 2;
    o.err = program.name + ": " + reason + "\n" + tryHelp(program);
    return o;
}

// The counterpart of fail for --help and --version: status 0, with the text in `out` and `err`
// left empty.
Options finish(const std::string& out) {
    Options o;
    o.run = false;
    o.exitCode = 0;
    o.out = out;
    return o;
}

// "--name" or "--name=value": the name part and, after '=', the value.
struct Split {
    std::string name;
    // Tells "--scale=" (true, with an empty value) from "--scale" (false), which parseOptions
    // treats differently.
    bool hasValue = false;
    std::string value;
};

Split split(const std::string& argument) {
    Split s;
    const std::size_t equals = argument.find('=');
    // Only arguments that start with two dashes are cut, and at the first '=': "--scale=1=2" gives
    // the name "--scale" and the value "1=2", while "scale=2" stays whole and so matches no
    // option. An empty or one-character argument is fine here, since compare clips the length to
    // what is there.
    if (argument.compare(0, 2, "--") != 0 || equals == std::string::npos) {
        s.name = argument;
        return s;
    }
    s.name = argument.substr(0, equals);
    s.hasValue = true;
    s.value = argument.substr(equals + 1);
    return s;
}

std::string formatScale(double value) {
    // Whole and half steps are all the bounds need; no locale involved.
    const int tenths = static_cast<int>(value * 10 + 0.5);
    // Built from integers: 1.5 becomes 15 tenths and prints "1.5", while 2 becomes 20 and prints
    // "2" with no fraction.
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10) text += "." + std::to_string(tenths % 10);
    return text;
}

}  // namespace

std::string versionText(const ProgramText& program) {
    return program.name + " (noise demos) " + program.version + "\n";
}

std::string helpText(const ProgramText& program) {
    std::string text = "Usage: " + program.name + " [OPTION]...\n";
    text += program.description;
    // The emptiness test must come first, since back() on an empty string is undefined. An empty
    // description adds no line of its own.
    if (!program.description.empty() && program.description.back() != '\n') text += "\n";
    text += "\nOptions:\n";
    text += "  --scale N      show the window N times its size, N from " + formatScale(kSmallestScale) + " to " +
            formatScale(kLargestScale) + "\n";
    text += "                 (by default the desktop's own scale)\n";
    text += "  --fullscreen   start in full screen\n";
    text += "  --help         print this help and exit\n";
    text += "  --version      print the version and exit\n";
    text += "\nKeys and mouse:\n";
    text += program.keys;
    if (!program.keys.empty() && program.keys.back() != '\n') text += "\n";
    text += "  F11            full screen on and off\n";
    text += "  F12            save the picture into the pictures folder\n";
    text += "  Close button   asks whether to end the program (Enter: OK, Escape: Cancel)\n";
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    text += "\nEnvironment:\n";
    text += "  SDL_VIDEODRIVER=wayland or =x11   chooses the display's road; by default\n";
    text += "                 Wayland when WAYLAND_DISPLAY is set and usable, else X11\n";
#endif
    text += "\nExit status:\n";
    text += "  0  ended through the close question, or after --help or --version\n";
    text += "  1  the window cannot be opened, or the kit met a fatal error\n";
    text += "  2  a wrong option\n";
    return text;
}

Options parseOptions(const ProgramText& program, const std::vector<std::string>& arguments) {
    Options result;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const Split s = split(argument);
        if (s.name == "--help" || s.name == "--version" || s.name == "--fullscreen") {
            if (s.hasValue) return fail(program, "option '" + s.name + "' doesn't allow an argument");
            if (s.name == "--help") return finish(helpText(program));
            if (s.name == "--version") return finish(versionText(program));
            result.settings.fullscreen = true;
        } else if (s.name == "--scale") {
            std::string value;
            // An attached value is used even when empty, so "--scale=" hands "" to parseScale and
            // leaves the next argument alone.
            if (s.hasValue) {
                value = s.value;
            } else if (i + 1 < arguments.size()) {
                // Advancing `i` consumes the value, so the loop doesn't read it again as an
                // option. Whatever follows is taken, even with dashes: "--scale --help" passes
                // "--help" to parseScale and prints no help text.
                value = arguments[++i];
            } else {
                return fail(program, "option '--scale' requires an argument");
            }
            const std::optional<double> scale = parseScale(value);
            if (!scale)
                return fail(program, "invalid argument '" + value + "' for '--scale': give a number from " +
                                         formatScale(kSmallestScale) + " to " + formatScale(kLargestScale));
            result.settings.scale = *scale;
        } else {
            // Quotes the whole argument rather than `s.name`, so "--size=3" is reported with its
            // value. Plain words and empty arguments end here too, as no positional arguments are
            // accepted.
            return fail(program, "unrecognized option '" + argument + "'");
        }
    }
    // Reached when no argument ended the parse, including an empty list; `run` is still true and
    // `exitCode` 0.
    return result;
}

}  // namespace kit
