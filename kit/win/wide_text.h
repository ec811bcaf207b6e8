// UTF-8 to UTF-16 and back for the Windows backend's wide system calls.
// Pure functions over the system's converters; any thread. Depends on
// <windows.h>.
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

// The UTF-8 form of a zero-terminated UTF-16 text; empty when it cannot be
// converted.
inline std::string narrow(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], n, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(n - 1));
    return utf8;
}

}  // namespace win
}  // namespace kit
