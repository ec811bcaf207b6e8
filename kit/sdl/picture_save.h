// Saving the canvas's picture as a PNG file (the F12 key), in two steps: the
// file's name is reserved at the press, and the picture written later, on
// whatever thread the caller chooses. Both functions are safe to call from
// any thread; a reserved file belongs to the caller.
#pragma once

#include <cstdint>
#include <string>

namespace kit {

// A picture file created empty and not yet written.
struct ReservedPicture {
    int fd = -1;
    std::string name;  // in the current folder
    std::string path;  // the name with the folder, as reported to the user
};

// Creates pictureFileName(programName, n) in the current folder for the
// first n = 1, 2, ... whose file does not exist yet, exclusively (O_EXCL):
// an existing file is never overwritten, and two reservations, even at the
// same moment, never get the same name. False with `error` set when no
// file can be created.
bool reservePicture(const std::string& programName, ReservedPicture& file, std::string& error);

// Writes the width x height picture (xRGB words, row by row from the top)
// into the reserved file as a PNG and closes it. On failure the file is
// removed and `error` says why.
bool writePicture(ReservedPicture& file, const std::uint32_t* pixels, int width, int height, std::string& error);

}  // namespace kit
