// F12, the same on every platform: the picture the window shows goes into
// a new PNG file in the current folder, named after the program
// (picture_file.h), and its path is printed on stdout.
//
// The press reserves the file's name exclusively (an existing file is never
// overwritten, and two presses never get the same name) and copies the
// displayed picture under the display's lock; the kit's saving thread
// encodes and writes it while the window goes on. Every failure is
// reported through core::reportRequestFailure. Pictures are written in the
// order of their presses; any number may wait. The process waits for them
// before it ends (core::endProgram).
//
// Thread rules: both functions may be called from any thread; the saving
// thread starts with the first picture and runs until the process ends.
// Depends on platform.h (the picture file, the PNG encoder, stdout).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace kit {

// Creates pictureFileName(programName, n) in the current folder for the
// first n = 1, 2, ... whose file does not exist yet, exclusively. False
// with `error` set when no file can be created.
bool reservePicture(const std::string& programName, platform::PictureFile& file, std::string& error);

// Saves `picture` (width x height xRGB words, rows from the top) as the
// next picture file of the program. Returns at once; a file that cannot be
// reserved is reported here, one that cannot be written by the saving
// thread, each failure in its own report.
void savePictureSoon(std::vector<std::uint32_t> picture, int width, int height, const std::string& programName);

// Waits until every picture asked for so far is written or has failed, or
// `limit` has passed; true when none is left.
bool finishPictures(std::chrono::milliseconds limit);

}  // namespace kit
