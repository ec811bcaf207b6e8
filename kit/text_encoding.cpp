// Windows-1251 to UTF-8 (see text_encoding.h) through iconv, one converter
// kept under its own lock; any thread. Depends on iconv (glibc).
#include "text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace kit {

std::string windows1251ToUtf8(const std::string& text) {
    // One converter for the process; iconv_t is not thread-safe, so it is
    // used under a mutex.
    static std::mutex converterMutex;
    static iconv_t converter = iconv_open("UTF-8", "CP1251");
    static const std::string replacement = "\xEF\xBF\xBD";

    std::lock_guard<std::mutex> guard(converterMutex);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::string ascii;
        for (unsigned char c : text) ascii += c < 0x80 ? std::string(1, static_cast<char>(c)) : replacement;
        return ascii;
    }
    std::string result;
    char buffer[256];
    std::string input = text;
    char* in = input.empty() ? nullptr : &input[0];
    size_t inLeft = input.size();
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        char* out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<size_t>(out - buffer));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte without a character (0x98 in this code page): skip it.
            result += replacement;
            ++in;
            --inLeft;
        }
    }
    return result;
}

}  // namespace kit
