// A new file that appears whole or not at all: its bytes are written under
// no name (or a hidden temporary one where the file system cannot make
// unnamed files), flushed to the disk, and only then given the first free
// name of a series, which is never one that exists already, even when
// other programs take names of the same series at the same moment. A crash,
// a lost display or a full disk in the middle leaves no file under any of
// the series' names.
//
// Thread rules: callable from any thread; calls on several threads (or in
// several processes) for one folder never get the same name.
// Depends on POSIX (Linux's O_TMPFILE where there is one).
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace kit {
namespace sdl {

// How the bytes wait for their name.
enum class Temporary {
    unnamed,  // an unnamed file in the folder (O_TMPFILE), else a hidden one
    hidden,   // always a hidden temporary file in the folder
};

// Writes a file into `folder` through `write` (which writes to the stream
// and returns false, with `error` set, when it cannot), then names it
// nameFor(1), nameFor(2), ... whichever is free first (up to 999999).
// On success `path` is the file's whole path (folder/name). On failure
// nothing is left behind and `error` says why, naming the folder.
bool writeWholeFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                    const std::function<bool(std::FILE*, std::string&)>& write, std::string& path,
                    std::string& error, Temporary temporary = Temporary::unnamed);

}  // namespace sdl
}  // namespace kit
