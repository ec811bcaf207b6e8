// The command line every desktop program of the kit takes: --help,
// --version, --scale N and --fullscreen. Parsing gives either the settings
// the kit's window starts with, or what to print and the exit status to end
// with (help, version, a wrong option), in the GNU programs' manner.
//
// Pure: no input or output, no state; callable from any thread, and before
// main (nothing here depends on another unit's static objects).
#pragma once

#include <string>
#include <vector>

#include "screen_scale.h"

namespace kit {

// What the command line asks of the kit's window. Every member is a scalar
// with a constant initial value, so a Settings object of static storage is
// ready before any code runs and is never reset by a later initializer.
struct Settings {
    // The --scale value, already checked by parseScale (screen_scale.h);
    // 0 when not given (the desktop's own scale applies).
    double scale = 0;
    // Start in full screen.
    bool fullscreen = false;
};

// What a program tells about itself in --help and --version.
struct ProgramText {
    std::string name;         // "curvelab", as the messages name it
    std::string version;      // "1.0.0"
    std::string description;  // a few lines on what the program shows
    std::string keys;         // the program's own keys and mouse, one
                              // "  Key            what it does" line each;
                              // may be empty
};

// The outcome of a command line.
struct Options {
    bool run = true;      // open the window with `settings`
    int exitCode = 0;     // otherwise: end the process with this status
    std::string out;      // ... having printed this on stdout
    std::string err;      // ... and this on stderr
    Settings settings;
};

// Parses the arguments after the program's name, in order: --help and
// --version print and end at once (exit 0), so whatever follows them is not
// looked at; --scale N (or --scale=N, N a number parseScale takes) and
// --fullscreen set the settings, a
// later --scale winning; anything else, a missing or invalid scale, or a
// value given to an option that takes none, ends with exit status 2, the
// reason and "Try '<name> --help'." on stderr.
Options parseOptions(const ProgramText& program, const std::vector<std::string>& arguments);

// The --help text: usage, what the program shows, the options, the keys
// and mouse (the program's own, then the kit's), and the exit statuses.
std::string helpText(const ProgramText& program);

// The --version line: "<name> (noise demos) <version>".
std::string versionText(const ProgramText& program);

}  // namespace kit
