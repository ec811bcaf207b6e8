// UTF-8 to UTF-16 for the Windows backend's wide system calls.
#pragma once

#include <windows.h>

#include <string>

namespace kit {
namespace win {

// The UTF-16 form of a UTF-8 text; bytes that are not UTF-8 are widened
// one by one.
inline std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return std::wstring(utf8.begin(), utf8.end());
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
    return wide;
}

}  // namespace win
}  // namespace kit
