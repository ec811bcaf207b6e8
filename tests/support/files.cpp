/*
 * Supplies tests with scratch names and reads, lists and deletes files. The line functions are
 * built on one whole-file read, so a file that cannot be opened looks the same as an empty one to
 * their callers.
 */
#include "files.h"

#include <dirent.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace support {

std::string scratchPath(const std::string& stem) {
    // The pid keeps processes that share a temporary folder apart; the counter does the same for
    // calls within one process.
    static int counter = 0;
    return ::testing::TempDir() + "noise_" + stem + "_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> readLines(const std::string& path) {
    std::istringstream in(readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool hasLine(const std::string& path, const std::string& line) {
    const std::vector<std::string> lines = readLines(path);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(dir);
    }
    return names;
}

void removeTree(const std::string& path) {
    // FTW_DEPTH hands over a folder after its contents, so remove() meets it empty. A nonzero
    // result from remove() ends the walk there.
    nftw(
        path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

}  // namespace support
