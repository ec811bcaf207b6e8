// The kit's start before main: the program's identity kept, its command
// line read and answered (see program_identity.h).
//
// Thread rules: runs before main, on the process's only thread. Depends on
// program_identity.h and options.h.
#include <cstdio>
#include <cstdlib>

#include "program_identity.h"

namespace kit {
namespace {

// Both are constant-initialized: set before any initializer runs, so the
// one that calls startProgram can never find them reset afterwards.
const ProgramIdentity* theIdentity = nullptr;
Settings theSettings;

}  // namespace

ProgramText programTextOf(const ProgramIdentity& identity) {
    ProgramText text;
    text.name = identity.name ? identity.name : "";
    text.version = identity.version ? identity.version : "";
    const std::string help = identity.help ? identity.help : "";
    const std::size_t gap = help.find("\n\n");
    if (gap == std::string::npos) {
        text.description = help;
    } else {
        text.description = help.substr(0, gap + 1);
        text.keys = help.substr(gap + 2);
    }
    return text;
}

bool startProgram(const ProgramIdentity& identity) {
    theIdentity = &identity;
    const Options options = parseOptions(programTextOf(identity), platform::commandLineArguments());
    if (options.run) {
        theSettings = options.settings;
        return true;
    }
    std::fputs(options.out.c_str(), stdout);
    std::fputs(options.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(options.exitCode);
}

const ProgramIdentity* programIdentity() { return theIdentity; }

const Settings& settings() { return theSettings; }

}  // namespace kit
