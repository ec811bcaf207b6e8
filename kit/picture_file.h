// Names for the pictures the kit saves from the canvas (F12).
// Pure; any thread. Depends on nothing.
#pragma once

#include <string>

namespace kit {

// The file name of the n-th saved picture of a program: "<stem>-<n>.png",
// where stem is the program file's name without a trailing ".exe" (any
// case). A program name that is empty gives "canvas-<n>.png".
std::string pictureFileName(const std::string& programName, int n);

}  // namespace kit
