// Who the program is, as the kit tells it on its desktops: its name and
// version, its own part of the --help text and its window icon. The build
// writes a small source file for each program (kit/program_identity.cmake)
// whose static initializer hands its identity to startProgram before main
// runs; the program's own code is the same with or without it.
//
// Thread rules: startProgram runs once, before main, on the process's only
// thread; programIdentity and settings may be read from any thread after
// that (nothing changes them again).
// Depends on options.h and, for the arguments, the backend.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "options.h"

namespace kit {

// One size of the program's icon: a PNG file's bytes.
struct IconPicture {
    const unsigned char* png;
    std::size_t size;
};

struct ProgramIdentity {
    const char* name;     // "curvelab"
    const char* version;  // "1.0.0"
    // The program's part of --help: what it shows, then, after an empty
    // line, its own keys and mouse (see ProgramText).
    const char* help;
    const IconPicture* icons;  // smallest first
    std::size_t iconCount;
};

// Keeps the identity and reads the command line (platform::
// commandLineArguments): --help and --version print their text on stdout
// and end the process with status 0, a wrong option prints why on stderr
// and ends it with status 2; otherwise the options become the kit's
// settings and the program goes on. Returns true, for the initializer that
// calls it.
bool startProgram(const ProgramIdentity& identity);

// The identity startProgram was given; null in a program that has none
// (the kit's own test programs).
const ProgramIdentity* programIdentity();

// The settings the command line asked for; the defaults when there was
// none to read.
const Settings& settings();

// The --help and --version texts of an identity (its help split into the
// description and the keys).
ProgramText programTextOf(const ProgramIdentity& identity);

namespace platform {

// The program's arguments after its name, as UTF-8; read by the backend
// from what the system gave the process. Callable before main.
std::vector<std::string> commandLineArguments();

}  // namespace platform
}  // namespace kit
