// F12, the same on every platform: the picture the window shows goes into
// a new PNG file in the user's pictures folder (platform::picturesFolder),
// named after the program (picture_file.h); its path is printed on stdout
// and the desktop is told (platform::announcePicture).
//
// The press copies the displayed picture under the display's lock; the
// kit's saving thread encodes and writes it while the window goes on. The
// file takes its name only once it is whole, exclusively: an existing file
// is never overwritten, two pictures never get the same name, and a crash
// leaves no part of a picture under a picture's name. Every failure is
// reported through core::reportRequestFailure, naming the folder. Pictures
// are written, and numbered, in the order of their presses; any number may
// wait. The process waits for them before it ends (core::endProgram).
//
// Thread rules: both functions may be called from any thread; the saving
// thread starts with the first picture and runs until the process ends.
// Depends on platform.h (the pictures folder, the picture file, stdout,
// the desktop's notice).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace kit {

// Saves `picture` (width x height xRGB words, rows from the top) as the
// next picture file of the program. Returns at once; the saving thread
// writes it and reports a failure.
void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName);

// Waits until every picture asked for so far is written or has failed, or
// `limit` has passed; true when none is left.
bool finishPictures(std::chrono::milliseconds limit);

}  // namespace kit
