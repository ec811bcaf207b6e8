// Files of a test: fresh scratch names and whole-file reads.
//
// Plain functions over the file system; scratchPath keeps a counter, so it is
// called from the test's own thread only.
#pragma once

#include <string>

namespace support {

// A file name in the test framework's temporary folder that no earlier call
// of this process gave: <tempdir>noise_<stem>_<pid>_<n>. Nothing is created.
std::string scratchPath(const std::string& stem);

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace support
