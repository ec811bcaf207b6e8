// Where F12's pictures go on Linux (see pictures_folder.h). The parsing is
// pure; picturesFolder reads the environment and the file system on any
// thread. Depends on POSIX.
#include "pictures_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace kit {
namespace sdl {
namespace {

bool isAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void skipBlanks(const std::string& line, std::size_t& i) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
}

// What an XDG_PICTURES_DIR line says: nothing usable (the line is passed
// over), or a folder, or none at all (the home folder).
struct LineValue {
    bool usable = false;
    std::optional<std::string> folder;
};

LineValue valueOfLine(const std::string& line, const std::string& home) {
    const LineValue unusable;
    std::size_t i = 0;
    skipBlanks(line, i);
    const std::string name = "XDG_PICTURES_DIR";
    if (line.compare(i, name.size(), name) != 0) return unusable;
    i += name.size();
    skipBlanks(line, i);
    if (i >= line.size() || line[i] != '=') return unusable;
    ++i;
    skipBlanks(line, i);
    if (i >= line.size() || line[i] != '"') return unusable;
    ++i;
    // The quoted value, its escapes undone.
    std::string value;
    bool closed = false;
    for (; i < line.size(); ++i) {
        if (line[i] == '"') {
            closed = true;
            ++i;
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        if (line[i] == '\0') return unusable;
        value += line[i];
    }
    if (!closed) return unusable;
    skipBlanks(line, i);
    if (i < line.size() && line[i] != '#') return unusable;  // more after the value
    // "$HOME", "$HOME/...", or an absolute path; nothing else is expanded.
    const std::string homeWord = "$HOME";
    std::string folder;
    if (value.compare(0, homeWord.size(), homeWord) == 0) {
        const std::string rest = value.substr(homeWord.size());
        if (!rest.empty() && rest[0] != '/') return unusable;  // $HOMEWORK is not $HOME
        if (!isAbsolute(home)) return unusable;
        folder = withoutTrailingSlashes(home) + rest;
    } else if (isAbsolute(value)) {
        folder = value;
    } else {
        return unusable;
    }
    folder = withoutTrailingSlashes(folder);
    LineValue named;
    named.usable = true;
    // The home folder itself is the desktop's way to say "no pictures folder".
    if (folder != withoutTrailingSlashes(home)) named.folder = folder;
    return named;
}

bool isFolderOnDisk(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string readStart(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    std::string text(limit, '\0');
    in.read(&text[0], static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

std::string userDirsFile(const std::string& home, const std::string& xdgConfigHome) {
    if (isAbsolute(xdgConfigHome)) return withoutTrailingSlashes(xdgConfigHome) + "/user-dirs.dirs";
    if (isAbsolute(home)) return withoutTrailingSlashes(home) + "/.config/user-dirs.dirs";
    return std::string();
}

std::optional<std::string> xdgPicturesFolder(const std::string& userDirsText, const std::string& home) {
    // The last usable line wins; lines that are not usable are passed over.
    std::optional<std::string> found;
    std::size_t start = 0;
    while (start < userDirsText.size()) {
        std::size_t end = userDirsText.find('\n', start);
        if (end == std::string::npos) end = userDirsText.size();
        std::string line = userDirsText.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        start = end + 1;
        const LineValue value = valueOfLine(line, home);
        if (value.usable) found = value.folder;
    }
    return found;
}

std::string choosePicturesFolder(const std::optional<std::string>& xdgFolder, const std::string& home,
                                 const std::string& currentFolder,
                                 const std::function<bool(const std::string&)>& isFolder) {
    if (xdgFolder && isFolder(*xdgFolder)) return *xdgFolder;
    if (isAbsolute(home)) {
        const std::string pictures = withoutTrailingSlashes(home) + "/Pictures";
        if (isFolder(pictures)) return pictures;
    }
    return currentFolder;
}

std::string picturesFolder() {
    const std::string home = homeFolder();
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string file = userDirsFile(home, configHome ? configHome : "");
    const std::optional<std::string> xdg =
        file.empty() ? std::nullopt : xdgPicturesFolder(readStart(file, 64 * 1024), home);
    char cwd[4096];
    const std::string current = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
    return choosePicturesFolder(xdg, home, current, isFolderOnDisk);
}

}  // namespace sdl
}  // namespace kit
