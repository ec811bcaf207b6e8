// Where F12's pictures go and how they are written on Linux: the pictures
// folder from a user-dirs.dirs text and the environment, the choice among
// it, ~/Pictures and the current folder, and files that appear whole or
// not at all under the first free name of their series: on both roads
// (unnamed and hidden temporary files), with a failing writer, a process
// killed in the middle of its writing, and several processes taking names
// of one series at once.
#include <gtest/gtest.h>

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "pictures_folder.h"
#include "whole_file.h"

namespace kit {
namespace sdl {
// Checks the folder functions on plain strings and kit::sdl::writeWholeFile on real files in a
// ScratchFolder. Each WholeFile test runs once for each value of Temporary, which GetParam() hands
// to writeWholeFile as the last argument. The file's content comes from a callback that gets an
// open FILE and returns whether it succeeded, so a test can fail, or stop, in the middle of a
// write. Two tests fork children that write into the parent's folder, and the parent waits for
// them before it looks at the result. PrintTo sits in the namespace of Temporary because
// googletest finds it by argument-dependent lookup.
void PrintTo(Temporary road, std::ostream* out) { *out << (road == Temporary::unnamed ? "unnamed" : "hidden"); }
}  // namespace sdl
}  // namespace kit

namespace {

using kit::sdl::Temporary;

// The second argument counts only when it is an absolute path; a relative one is ignored in favour
// of .config under the home folder. With neither an absolute config folder nor an absolute home
// the result is empty, and a trailing slash is not doubled.
TEST(PicturesFolder, UserDirsFileFollowsXdgConfigHome) {
    EXPECT_EQ(kit::sdl::userDirsFile("/home/u", ""), "/home/u/.config/user-dirs.dirs");
    EXPECT_EQ(kit::sdl::userDirsFile("/home/u/", ""), "/home/u/.config/user-dirs.dirs");
    EXPECT_EQ(kit::sdl::userDirsFile("/home/u", "/etc/xdg-u/"), "/etc/xdg-u/user-dirs.dirs");
    EXPECT_EQ(kit::sdl::userDirsFile("/home/u", "relative/cfg"), "/home/u/.config/user-dirs.dirs");
    EXPECT_EQ(kit::sdl::userDirsFile("", ""), "");
    EXPECT_EQ(kit::sdl::userDirsFile("relative", ""), "");
}

// $HOME is replaced only as a whole first path component: "$HOMEWORK/P" must give none, not
// /home/uWORK/P. Whatever else would need a shell to make sense of makes the line unusable.
TEST(PicturesFolder, ReadsTheXdgLineAsDataNeverAsShell) {
    struct Case {
        // A C string ends at its first NUL, so the NUL case cannot be a row. It follows the loop
        // as a std::string with its length given: 18 characters up to the opening quote, then /a,
        // the NUL, b, the closing quote and the newline make 24.
        const char* text;
        const char* home;
        const char* folder;  // null: none
    };
    const Case cases[] = {
        // What xdg-user-dirs-update writes.
        {"# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         "/home/u", "/home/u/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Изображения\"\n", "/home/u", "/home/u/Изображения"},
        {"XDG_PICTURES_DIR=\"/srv/pics/\"\n", "/home/u", "/srv/pics"},
        {"  XDG_PICTURES_DIR =\t\"$HOME/P\"  # mine\r\n", "/home/u/", "/home/u/P"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\\\pics\"", "/home/u", "/home/u/My \"best\" \\pics"},
        // The last usable line wins; an unusable one is passed over.
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/u", "/home/u/B"},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=$HOME/B\n", "/home/u", "/home/u/A"},
        // The home folder itself means "no pictures folder", even after another line.
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME\"\n", "/home/u", nullptr},
        // Nothing else is expanded, run or taken.
        {"XDG_PICTURES_DIR=\"$(rm -rf ~)/x\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"`id`\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"${HOME}/P\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/P\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$USER/P\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"Pictures\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/P\"; touch /tmp/x\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/P\n", "/home/u", nullptr},  // unclosed
        {"XDG_PICTURES_DIR='$HOME/P'\n", "/home/u", nullptr},
        {"export XDG_PICTURES_DIR=\"$HOME/P\"\n", "/home/u", nullptr},
        {"# XDG_PICTURES_DIR=\"$HOME/P\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIRS=\"$HOME/P\"\n", "/home/u", nullptr},
        {"XDG_DOWNLOAD_DIR=\"$HOME/D\"\n", "/home/u", nullptr},
        {"XDG_PICTURES_DIR=\"$HOME/P\"\n", "", nullptr},  // no home to put in
        {"XDG_PICTURES_DIR=\"/abs/P\"\n", "", "/abs/P"},  // ... and none needed
        {"", "/home/u", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> folder = kit::sdl::xdgPicturesFolder(c.text, c.home);
        if (c.folder) {
            // value_or turns a missing folder into an ordinary mismatch with a readable message,
            // where reading an empty optional would be undefined.
            EXPECT_EQ(folder.value_or("(none)"), c.folder) << c.text;
        } else {
            // The message is built only when the expectation fails, that is when folder holds a
            // value, so *folder is valid there.
            EXPECT_FALSE(folder) << c.text << " gave " << *folder;
        }
    }
    // A NUL inside the value makes the line unusable.
    EXPECT_FALSE(kit::sdl::xdgPicturesFolder(std::string("XDG_PICTURES_DIR=\"/a\0b\"\n", 24), "/home/u"));
}

TEST(PicturesFolder, XdgFolderElseHomePicturesElseTheCurrentFolder) {
    struct Case {
        std::optional<std::string> xdg;
        const char* home;
        std::set<std::string> folders;  // what exists
        const char* chosen;
    };
    const Case cases[] = {
        {"/home/u/Bilder", "/home/u", {"/home/u/Bilder", "/home/u/Pictures"}, "/home/u/Bilder"},
        {"/home/u/Bilder", "/home/u", {"/home/u/Pictures"}, "/home/u/Pictures"},  // named but missing
        {std::nullopt, "/home/u", {"/home/u/Pictures"}, "/home/u/Pictures"},
        {std::nullopt, "/home/u/", {"/home/u/Pictures"}, "/home/u/Pictures"},
        {std::nullopt, "/home/u", {}, "/work/here"},
        {"/home/u/Bilder", "/home/u", {}, "/work/here"},
        {std::nullopt, "", {"/Pictures"}, "/work/here"},  // no home
    };
    for (const Case& c : cases) {
        // Existence is answered from the row's set, so the paths need not exist on disk. In the
        // row without a home, the set holds "/Pictures", which is what an empty home plus
        // "/Pictures" would give; it must still not be chosen.
        const std::string chosen = kit::sdl::choosePicturesFolder(
            c.xdg, c.home, "/work/here", [&](const std::string& p) { return c.folders.count(p) > 0; });
        EXPECT_EQ(chosen, c.chosen) << c.xdg.value_or("(no xdg)") << " home " << c.home;
    }
}

using support::removeTree;

// A fresh empty folder under the build tree, removed with what is in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        char cwd[4096];
        path_ = std::string(getcwd(cwd, sizeof cwd)) + "/" + name + "-" + std::to_string(getpid());
        // Clears what an earlier run with the same process id may have left, so that the folder
        // starts empty and the first free name is predictable.
        removeTree(path_);
        mkdir(path_.c_str(), 0755);
    }
    ~ScratchFolder() { removeTree(path_); }
    const std::string& path() const { return path_; }

    // The names in the folder, hidden ones included.
    std::set<std::string> names() const { return support::namesIn(path_); }

private:
    std::string path_;
};

using support::readFile;

// The temporary stream is closed at the end of the statement, so the text is in the file when this
// returns.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string pictureName(int n) { return "demo-" + std::to_string(n) + ".png"; }

// Makes a writer for writeWholeFile. The text is captured by value, so the writer does not depend
// on the caller's string. With an item size of 1, fwrite returns the bytes written, and a short
// write gives false.
auto writing(const std::string& text) {
    return [text](std::FILE* f, std::string&) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); };
}

class WholeFile : public testing::TestWithParam<Temporary> {};

// With demo-2.png already taken, the three saves get 1, 3 and 4: the second one finds 1 and 2 in
// use and moves on.
TEST_P(WholeFile, TakesTheFirstFreeNameAndNeverReplacesOne) {
    ScratchFolder folder("whole-file-names");
    writeText(folder.path() + "/demo-2.png", "someone else's");
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        std::string path, error;
        ASSERT_TRUE(kit::sdl::writeWholeFile(folder.path(), pictureName, writing("picture " + std::to_string(i)),
                                             path, error, GetParam()))
            << error;
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{folder.path() + "/demo-1.png", folder.path() + "/demo-3.png",
                                               folder.path() + "/demo-4.png"}));
    EXPECT_EQ(readFile(folder.path() + "/demo-1.png"), "picture 0");
    EXPECT_EQ(readFile(folder.path() + "/demo-2.png"), "someone else's");
    EXPECT_EQ(readFile(folder.path() + "/demo-4.png"), "picture 2");
    // Nothing else is left: no temporary file.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"demo-1.png", "demo-2.png", "demo-3.png", "demo-4.png"}));
    struct stat st;
    ASSERT_EQ(stat(paths[0].c_str(), &st), 0);
    // Non-zero only for permission bits beyond 0644, so a stricter umask passes: 0600 leaves 0,
    // while 0664 would leave 020.
    EXPECT_EQ(st.st_mode & 0777 & ~0644, 0u) << "mode " << std::oct << (st.st_mode & 0777);
}

TEST_P(WholeFile, AFailedWriteLeavesNothingAndNamesTheFolder) {
    ScratchFolder folder("whole-file-failure");
    std::string path, error;
    const bool ok = kit::sdl::writeWholeFile(
        folder.path(), pictureName,
        [](std::FILE* f, std::string& why) {
            std::fputs("half a pict", f);
            why = "the encoder gave up";
            return false;
        },
        path, error, GetParam());
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cannot write the file in " + folder.path() + ": the encoder gave up");
    // names() lists hidden files as well, so a leftover temporary file would show here.
    EXPECT_TRUE(folder.names().empty());
    // A folder that is not there: the reason names it too.
    const std::string missing = folder.path() + "/not-there";
    EXPECT_FALSE(kit::sdl::writeWholeFile(missing, pictureName, writing("x"), path, error, GetParam()));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST_P(WholeFile, AProcessKilledWhileWritingLeavesNoFileOfTheSeries) {
    ScratchFolder folder("whole-file-killed");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        std::string path, error;
        kit::sdl::writeWholeFile(
            folder.path(), pictureName,
            [&](std::FILE* f, std::string&) {
                std::fputs("\x89PNG half of it", f);
                // Pushes the bytes out of the stdio buffer before the parent is told; otherwise
                // they would die with the child and the file would still be empty when it is
                // killed.
                std::fflush(f);
                (void)!write(ready[1], "w", 1);
                pause();  // killed here, in the middle
                return true;
            },
            path, error, GetParam());
        _exit(0);
    }
    // The parent must drop its own write end first. Then, if the child dies before writing, read
    // returns 0 and the assertion fails, instead of waiting forever.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    kill(child, SIGKILL);
    // Returns once the child is gone, so the listing below cannot change any more.
    waitpid(child, nullptr, 0);
    for (const std::string& name : folder.names()) {
        EXPECT_EQ(name.find("demo-"), std::string::npos) << "left behind: " << name;
        // The hidden road may leave its hidden file, never the unnamed one.
        EXPECT_EQ(GetParam(), Temporary::hidden) << "left behind: " << name;
    }
}

TEST_P(WholeFile, ProcessesSavingAtOnceGetNamesOfTheirOwn) {
    ScratchFolder folder("whole-file-race");
    constexpr int kProcesses = 4;
    constexpr int kEach = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string path, error;
                // Process and picture number make each text unique, which the count of distinct
                // texts below relies on. The tail varies the length from 0 to 4000 dots; picture 7
                // gets 2000.
                const std::string text = "process " + std::to_string(p) + " picture " + std::to_string(i) +
                                         std::string(static_cast<std::size_t>(1000 * (i % 5)), '.');
                if (!kit::sdl::writeWholeFile(folder.path(), pictureName, writing(text), path, error, GetParam()))
                    ++failures;
            }
            // Ends the child without running destructors, so ~ScratchFolder does not remove the
            // folder the others still write to. The status carries the number of failures; at most
            // 25, it fits the 8 bits that waitpid passes on.
            _exit(failures);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed saves in a process";
    }
    // Every picture is there, whole, under a name of its own: 1 to 100.
    std::set<std::string> texts;
    // Each save takes the first free number and none is given back, so 4 times 25 saves must fill
    // 1 to 100 without a gap.
    for (int n = 1; n <= kProcesses * kEach; ++n) {
        const std::string text = readFile(folder.path() + "/" + pictureName(n));
        EXPECT_EQ(text.compare(0, 8, "process "), 0) << pictureName(n) << ": '" << text.substr(0, 20) << "'";
        texts.insert(text);
    }
    // The set merges equal texts, so a picture saved under two names, or one lost to another,
    // makes the count fall short.
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kProcesses * kEach));
    EXPECT_EQ(folder.names().size(), static_cast<std::size_t>(kProcesses * kEach));
}

INSTANTIATE_TEST_SUITE_P(Roads, WholeFile, testing::Values(Temporary::unnamed, Temporary::hidden),
                         [](const testing::TestParamInfo<Temporary>& road) {
                             // Becomes the end of the test's name. Googletest accepts only
                             // letters, digits and underscores here, and the names must differ
                             // from each other.
                             return road.param == Temporary::unnamed ? "Unnamed" : "Hidden";
                         });

}  // namespace
