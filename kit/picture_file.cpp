// The names of F12's pictures (see picture_file.h): pure; any thread.
#include "picture_file.h"

#include <cctype>

namespace kit {

std::string pictureFileName(const std::string& programName, int n) {
    std::string stem = programName;
    if (stem.size() > 4) {
        std::string tail = stem.substr(stem.size() - 4);
        for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ".exe") stem.resize(stem.size() - 4);
    }
    if (stem.empty()) stem = "canvas";
    return stem + "-" + std::to_string(n) + ".png";
}

}  // namespace kit
