// The Windows backend's reading of the command line: the process's own
// wide command line, split by the system's rules (CommandLineToArgvW), as
// UTF-8. Callable before main.
// Depends on shell32 (CommandLineToArgvW).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "../program_identity.h"

namespace kit {
namespace {

std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string text(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &text[0], n, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(n - 1));  // without the closing zero
    return text;
}

}  // namespace

namespace platform {

std::vector<std::string> commandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(narrow(words[i]));
    LocalFree(words);
    return arguments;
}

}  // namespace platform
}  // namespace kit
