// Files of a test: fresh scratch names, whole-file and line reads, the
// names in a folder and the removal of a folder with what is in it.
//
// Plain functions over the file system; scratchPath keeps a counter, so it is
// called from the test's own thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace support {

// A file name in the test framework's temporary folder that no earlier call
// of this process gave: <tempdir>noise_<stem>_<pid>_<n>. Nothing is created.
std::string scratchPath(const std::string& stem);

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// The file's lines, without their newlines (a last line without one
// included); empty when it cannot be read.
std::vector<std::string> readLines(const std::string& path);

// True when one of the file's lines is exactly `line`.
bool hasLine(const std::string& path, const std::string& line);

// The names in `folder`, hidden ones included ("." and ".." not); empty when
// it cannot be read.
std::set<std::string> namesIn(const std::string& folder);

// Removes the file or folder at `path` with everything in it (a symbolic
// link itself, never what it points to); nothing when there is none.
void removeTree(const std::string& path);

}  // namespace support
