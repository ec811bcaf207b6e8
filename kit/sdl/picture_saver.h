// F12's pictures, saved off the window thread: the press reserves the file
// and hands a copy of the picture to a saving thread of the kit's own, which
// encodes and writes it, prints the file's path on stdout, or reports the
// failure. Pictures are written in the order of their presses; any number
// may wait.
//
// Thread rules: both functions may be called from any thread; the saving
// thread starts with the first picture and runs until the process ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kit {

// Saves `picture` (width x height xRGB words) as the next picture file of
// the program (see reservePicture). Returns at once; a file that cannot be
// reserved is reported here, one that cannot be written by the saving
// thread, each failure in its own report (core::reportRequestFailure).
void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName);

// Waits until every picture asked for so far is written or has failed, or
// `limit` has passed; true when none is left.
bool finishPictures(std::chrono::milliseconds limit);

}  // namespace kit
