// The Linux backend's reading of the command line: glibc hands every
// function of .init_array the process's argc and argv; one of the earliest
// priority keeps them for platform::commandLineArguments, which the kit
// calls from an initializer of default priority, so always after it. Where
// no such call came, /proc/self/cmdline has the same arguments.
//
// Thread rules: written once before any other initializer; read only.
// Depends on glibc (the arguments given to .init_array) and /proc.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../program_identity.h"

namespace kit {
namespace {

int keptCount = 0;
char** keptArguments = nullptr;

void keepArguments(int argc, char** argv, char**) {
    keptCount = argc;
    keptArguments = argv;
}

// Priority 101, the first one programs may use: before every C++ static
// initializer, whichever file it is in.
__attribute__((used, section(".init_array.00101"))) void (*keepArgumentsEntry)(int, char**, char**) =
    keepArguments;

}  // namespace

namespace platform {

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    if (keptArguments) {
        for (int i = 1; i < keptCount && keptArguments[i]; ++i) arguments.emplace_back(keptArguments[i]);
        return arguments;
    }
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = all.find('\0');  // past the program's name
    while (start != std::string::npos && start + 1 < all.size()) {
        const std::size_t end = all.find('\0', start + 1);
        arguments.push_back(all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
    }
    return arguments;
}

}  // namespace platform
}  // namespace kit
