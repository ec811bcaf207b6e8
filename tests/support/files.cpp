#include "files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace support {

std::string scratchPath(const std::string& stem) {
    static int counter = 0;
    return ::testing::TempDir() + "noise_" + stem + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace support
