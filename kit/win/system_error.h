// The Windows backend's one wording of a failed system call: what failed
// and the system's error number (GetLastError). Any thread; depends on
// <windows.h>.
#pragma once

#include <windows.h>

#include <string>

namespace kit {
namespace win {

// "<what> (system error <GetLastError()>)".
inline std::string lastErrorText(const char* what) {
    return std::string(what) + " (system error " + std::to_string(GetLastError()) + ")";
}

}  // namespace win
}  // namespace kit
