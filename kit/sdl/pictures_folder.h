// Where F12's pictures go on Linux: the user's pictures folder as the
// desktop names it (XDG_PICTURES_DIR in user-dirs.dirs), else ~/Pictures
// when it exists, else the current folder.
//
// user-dirs.dirs is read as data, never run: only the lines the
// xdg-user-dirs format allows are taken, the rest is passed over. The
// parsing and the choice are pure functions (callable from any thread);
// picturesFolder reads the environment and the file system.
// Depends on POSIX.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kit {
namespace sdl {

// The file that names the user's folders: $XDG_CONFIG_HOME/user-dirs.dirs
// when XDG_CONFIG_HOME is an absolute path, else $HOME/.config/user-dirs.dirs.
// Empty when neither gives an absolute path.
std::string userDirsFile(const std::string& home, const std::string& xdgConfigHome);

// The pictures folder a user-dirs.dirs text names: the last usable
//   XDG_PICTURES_DIR="$HOME/..."   or   XDG_PICTURES_DIR="/..."
// line (blanks allowed around the name and '=', a backslash taking the
// next character as it is, a # comment after the value), with $HOME
// replaced by `home`, without a trailing slash. Other lines, and these
// with anything else (no quotes, a relative path, other $ words, $HOME
// when `home` is not absolute), are passed over. Nothing when no line is
// usable, or when the last one names the home folder itself (the
// desktop's way to say "no such folder").
std::optional<std::string> xdgPicturesFolder(const std::string& userDirsText, const std::string& home);

// The folder to save into: `xdgFolder` when it is given and a folder
// (isFolder), else home/Pictures when that is one, else `currentFolder`.
std::string choosePicturesFolder(const std::optional<std::string>& xdgFolder, const std::string& home,
                                 const std::string& currentFolder,
                                 const std::function<bool(const std::string&)>& isFolder);

// The pictures folder for this user now: HOME (or the password database's
// home when HOME is unset or empty), XDG_CONFIG_HOME, the user-dirs.dirs
// file (its first 64 KiB) and the current folder.
std::string picturesFolder();

}  // namespace sdl
}  // namespace kit
