// Files that appear whole or not at all (see whole_file.h): an unnamed
// O_TMPFILE linked in, or a hidden name renamed without replacing (or
// linked). Any thread. Depends on POSIX (Linux).
#include "whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kit {
namespace sdl {
namespace {

constexpr int kLargestNumber = 999999;

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string because(const std::string& what, const std::string& folder, int code) {
    return what + " in " + folder + ": " + std::strerror(code);
}

// A temporary file's hidden name, unique within this process and, through
// the process id, among processes.
std::string hiddenName() {
    static std::atomic<unsigned> counter{0};
    return ".kit-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
}

// Writes the bytes into the open file `fd` and flushes them to the disk;
// the descriptor stays open.
bool fill(int fd, const std::string& folder, const std::function<bool(std::FILE*, std::string&)>& write,
          std::string& error) {
    const int own = dup(fd);
    if (own < 0) {
        error = because("cannot write the file", folder, errno);
        return false;
    }
    std::FILE* stream = fdopen(own, "wb");
    if (!stream) {
        error = because("cannot write the file", folder, errno);
        close(own);
        return false;
    }
    std::string writeError;
    const bool written = write(stream, writeError);
    const int closeErrno = std::fclose(stream) == 0 ? 0 : errno;
    if (!written) {
        error = "cannot write the file in " + folder + ": " + writeError;
        return false;
    }
    if (closeErrno != 0) {
        error = because("cannot write the file", folder, closeErrno);
        return false;
    }
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
        error = because("cannot write the file", folder, errno);
        return false;
    }
    return true;
}

// Gives the file the first free name of the folder: tries nameFor(1),
// nameFor(2), ... in turn with `claim`, which returns 0 when the name is now
// the file's, EEXIST when it is taken, else the errno that stops the search
// (left in `failure`; EEXIST there when every name is taken).
bool firstFreeName(const std::string& folder, const std::function<std::string(int)>& nameFor,
                   const std::function<int(const std::string&)>& claim, std::string& path, int& failure) {
    for (int n = 1; n <= kLargestNumber; ++n) {
        const std::string candidate = joined(folder, nameFor(n));
        const int code = claim(candidate);
        if (code == 0) {
            path = candidate;
            return true;
        }
        if (code != EEXIST) {
            failure = code;
            return false;
        }
    }
    failure = EEXIST;
    return false;
}

// Gives the unnamed file `fd` the first free name: a link through /proc.
bool nameUnnamed(int fd, const std::string& folder, const std::function<std::string(int)>& nameFor,
                 std::string& path, int& failure) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return firstFreeName(
        folder, nameFor,
        [&self](const std::string& candidate) {
            return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        },
        path, failure);
}

// Gives the hidden file `hidden` the first free name, never replacing one:
// a rename that refuses to replace where the file system has it, else a
// second link and the hidden name removed.
bool nameHidden(const std::string& hidden, const std::string& folder,
                const std::function<std::string(int)>& nameFor, std::string& path, int& failure) {
    bool renameWorks = true;
    const auto claim = [&hidden, &renameWorks](const std::string& candidate) {
        if (renameWorks) {
            if (renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return 0;
            const int code = errno;
            if (code != EINVAL && code != ENOSYS && code != ENOTSUP) return code;  // EEXIST among them
            renameWorks = false;  // this file system cannot: links, then
        }
        if (link(hidden.c_str(), candidate.c_str()) != 0) return errno;
        unlink(hidden.c_str());
        return 0;
    };
    return firstFreeName(folder, nameFor, claim, path, failure);
}

bool writeHidden(const std::string& folder, const std::function<std::string(int)>& nameFor,
                 const std::function<bool(std::FILE*, std::string&)>& write, std::string& path, std::string& error) {
    std::string hidden;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        hidden = joined(folder, hiddenName());
        fd = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = because("cannot create the file", folder, errno);
        return false;
    }
    const bool written = fill(fd, folder, write, error);
    close(fd);
    int failure = 0;
    if (written && nameHidden(hidden, folder, nameFor, path, failure)) return true;
    unlink(hidden.c_str());
    if (written)
        error = failure == EEXIST ? "no free file name in " + folder : because("cannot name the file", folder, failure);
    return false;
}

// The unnamed road; false with `refused` set when the file system would not
// name the file, so that the hidden road can be taken instead.
bool writeUnnamed(int fd, const std::string& folder, const std::function<std::string(int)>& nameFor,
                  const std::function<bool(std::FILE*, std::string&)>& write, std::string& path,
                  std::string& error, bool& refused) {
    const bool written = fill(fd, folder, write, error);
    int failure = 0;
    const bool named = written && nameUnnamed(fd, folder, nameFor, path, failure);
    close(fd);  // an unnamed file that got no name goes with its descriptor
    if (!written || named) return named;
    if (failure == EEXIST) {
        error = "no free file name in " + folder;
    } else if (failure == EPERM || failure == ENOENT || failure == EXDEV || failure == EOPNOTSUPP) {
        refused = true;
    } else {
        error = because("cannot name the file", folder, failure);
    }
    return false;
}

}  // namespace

bool writeWholeFile(const std::string& folder, const std::function<std::string(int)>& nameFor,
                    const std::function<bool(std::FILE*, std::string&)>& write, std::string& path,
                    std::string& error, Temporary temporary) {
    if (temporary == Temporary::unnamed) {
        const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Naming an unnamed file goes through /proc; without it (or
            // where the link is refused) the hidden road is taken.
            bool refused = false;
            if (access("/proc/self/fd", X_OK) == 0) {
                if (writeUnnamed(fd, folder, nameFor, write, path, error, refused)) return true;
                if (!refused) return false;
            } else {
                close(fd);
            }
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            error = because("cannot create the file", folder, errno);
            return false;
        }
    }
    return writeHidden(folder, nameFor, write, path, error);
}

}  // namespace sdl
}  // namespace kit
