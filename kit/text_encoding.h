// Conversion of the kit's single-byte (Windows-1251) texts for platforms
// whose text output takes UTF-8.
// Pure; any thread. Depends on iconv where it is implemented (glibc).
#pragma once

#include <string>

namespace kit {

// Converts Windows-1251 bytes to UTF-8; a byte with no character in the
// code page becomes U+FFFD.
std::string windows1251ToUtf8(const std::string& text);

}  // namespace kit
