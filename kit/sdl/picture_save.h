// Saving the canvas's picture as a PNG file (the F12 key).
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// Writes the width x height picture (xRGB words, row by row from the top)
// as a PNG in the current folder, named by pictureFileName(programName, n)
// for the first n = 1, 2, ... whose file does not exist yet; an existing
// file is never overwritten. Returns the written file's path, or an empty
// string with `error` set.
std::string savePicture(const std::uint32_t* pixels, int width, int height,
                        const std::string& programName, std::string& error);

}  // namespace kit
