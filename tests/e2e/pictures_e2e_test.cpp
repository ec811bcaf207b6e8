// F12 in the real programs, where people look: the picture goes into the
// user's pictures folder (the one user-dirs.dirs names, else ~/Pictures,
// else the current folder), the printed path says where, and a desktop
// notification tells so, through a notification service on the test's own
// session bus, while the canvas's pixels stay as they were. Without a
// service nothing more happens. A display lost in the middle of saving
// leaves whole pictures or none, never a part of one.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "close_check.h"
#include "files.h"
#include "notification_service.h"
#include "xharness.h"

namespace {

using support::removeTree;

std::string buildFolder() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : ".";
}

using support::namesIn;

// A home of the test's own: <build>/pictures-<name>, with `folders` made in
// it and, when `userDirs` is not empty, .config/user-dirs.dirs holding it;
// the program runs in <home>/work.
struct Home {
    std::string path;
    Home(const std::string& name, const std::vector<std::string>& folders, const std::string& userDirs) {
        path = buildFolder() + "/pictures-" + name;
        removeTree(path);
        mkdir(path.c_str(), 0755);
        mkdir((path + "/work").c_str(), 0755);
        for (const std::string& f : folders) mkdir((path + "/" + f).c_str(), 0755);
        if (!userDirs.empty()) {
            mkdir((path + "/.config").c_str(), 0755);
            std::ofstream(path + "/.config/user-dirs.dirs") << userDirs;
        }
    }
    std::string work() const { return path + "/work"; }
    xh::Environment environment(const std::string& display, const std::string& bus) const {
        xh::Environment env{{"DISPLAY", display}, {"HOME", path}, {"XDG_CONFIG_HOME", ""}};
        // No bus given: an address nothing listens on, so that no session
        // bus of the machine's is reached either.
        env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus.empty() ? "unix:path=" + path + "/no-bus" : bus);
        env.emplace_back("XDG_RUNTIME_DIR", path);
        return env;
    }
};

struct FolderCase {
    const char* name;
    std::vector<std::string> folders;
    std::string userDirs;
    const char* expected;  // relative to the home
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class F12Folder : public testing::TestWithParam<FolderCase> {};

// curvelab (the same picture on every run) with a notification service on
// its session bus: the file lands in the case's folder, whole and equal to
// the window; the path printed is its path; the service is told; the
// canvas is untouched and no box opens.
TEST_P(F12Folder, F12SavesThereSaysWhereAndTellsTheDesktop) {
    const FolderCase& c = GetParam();
    xh::installQuietErrorHandler();
    Home home(c.name, c.folders, c.userDirs);
    xh::SessionBus bus(home.path + "/bus");
    xh::NotificationService service(bus.address(), {"body", "body-markup"});
    xh::XvfbServer server;
    const std::string printed = home.path + "/printed.txt";
    xh::ProgramProcess program({CURVELAB_PROGRAM}, home.environment(server.display(), bus.address()), printed,
                               false, home.work());
    const Window canvas = e2e::expectCanvas(server, program, "curvelab", 800, 600);
    ASSERT_NE(canvas, static_cast<Window>(None));
    Display* d = server.connection();
    ASSERT_TRUE(xh::waitFor(
        [&] { return xh::screenshot(d, canvas).pixel(400, 590) == xh::Rgb{255, 255, 255}; }, 10000));
    xh::sleepMs(200);
    const xh::Image before = xh::screenshot(d, canvas);

    xh::focusWindow(d, canvas);
    xh::tapKey(d, XK_F12);
    const std::string folder = home.path + "/" + c.expected;
    const std::string file = folder + "/curvelab-1.png";
    ASSERT_TRUE(xh::waitFor([&] { return support::readFile(printed) == file + "\n"; }, 10000))
        << "printed: " << support::readFile(printed);
    EXPECT_TRUE(xh::samePicture(xh::loadPng(file), before)) << file << " is not the window's picture";
    ASSERT_TRUE(xh::waitFor([&] { return !service.calls().empty(); }, 5000)) << "the desktop was not told";
    const std::vector<xh::NotifyCall> calls = service.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].appName, "curvelab");
    EXPECT_EQ(calls[0].icon, "curvelab");
    EXPECT_EQ(calls[0].summary, "Picture saved");
    EXPECT_EQ(calls[0].body, file);
    EXPECT_EQ(calls[0].stringHints,
              (std::vector<std::pair<std::string, std::string>>{{"desktop-entry", "curvelab"}}));
    // The canvas shows what it showed, and nothing else came up.
    EXPECT_TRUE(xh::samePicture(xh::screenshot(d, canvas), before)) << "the canvas changed";
    EXPECT_EQ(xh::clientWindows(d), std::vector<Window>{canvas});
    // Only the picture is in its folder (no temporary file is left), and
    // user-dirs.dirs was read, never run.
    EXPECT_EQ(namesIn(folder), std::set<std::string>{"curvelab-1.png"});
    EXPECT_FALSE(namesIn(home.path).count("ran"));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, F12Folder,
    testing::Values(
        FolderCase{"xdg", {"Bilder", "Pictures"}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Bilder"},
        FolderCase{"xdg-missing", {"Pictures"}, "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "Pictures"},
        FolderCase{"no-user-dirs", {"Pictures"}, "", "Pictures"},
        FolderCase{"xdg-disabled", {"Pictures"}, "XDG_PICTURES_DIR=\"$HOME\"\n", "Pictures"},
        FolderCase{"shell-in-user-dirs", {}, "XDG_PICTURES_DIR=\"$(touch $HOME/ran)\"\n", "work"},
        FolderCase{"none", {}, "", "work"}),
    [](const testing::TestParamInfo<FolderCase>& home) {
        std::string n = home.param.name;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

// Without a notification service on the bus (and with no bus at all) the
// picture is saved and its path printed; nothing else shows.
TEST(F12WithoutService, F12SavesAndPrintsAndNothingElseShows) {
    xh::installQuietErrorHandler();
    for (const bool withBus : {true, false}) {
        SCOPED_TRACE(withBus ? "a bus without the service" : "no bus");
        Home home(withBus ? "no-service" : "no-bus", {"Pictures"}, "");
        std::unique_ptr<xh::SessionBus> bus;
        if (withBus) bus = std::make_unique<xh::SessionBus>(home.path + "/bus");
        xh::XvfbServer server;
        const std::string printed = home.path + "/printed.txt";
        xh::ProgramProcess program({WAVEFIELD_PROGRAM}, home.environment(server.display(), bus ? bus->address() : ""),
                                   printed, false, home.work());
        const Window canvas = e2e::expectCanvas(server, program, "Perlin noise demo", 800, 600);
        ASSERT_NE(canvas, static_cast<Window>(None));
        Display* d = server.connection();
        xh::focusWindow(d, canvas);
        xh::tapKey(d, XK_F12);
        const std::string file = home.path + "/Pictures/wavefield-1.png";
        ASSERT_TRUE(xh::waitFor([&] { return support::readFile(printed) == file + "\n"; }, 10000))
            << "printed: " << support::readFile(printed);
        EXPECT_EQ(xh::loadPng(file).width(), 800);
        xh::sleepMs(300);
        EXPECT_EQ(xh::clientWindows(d), std::vector<Window>{canvas}) << "a box came up";
        EXPECT_TRUE(program.running());
    }
}

// The X server goes away just after F12, while the picture is being
// written: the program ends (with the kit's line, code 1), and whatever is
// in the pictures folder is a whole picture; no part of one, no temporary
// file.
TEST(F12AndALostDisplay, LeaveWholePicturesOrNone) {
    xh::installQuietErrorHandler();
    int whole = 0;
    for (int run = 0; run < 8; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Home home("lost-" + std::to_string(run), {"Pictures"}, "");
        std::optional<int> code;
        {
            xh::XvfbServer server;
            xh::ProgramProcess program({CLOUDSKY_PROGRAM}, home.environment(server.display(), ""), "", false,
                                       home.work());
            const Window canvas =
                e2e::expectCanvas(server, program, "Different use of Perlin Noise function", 768, 512);
            ASSERT_NE(canvas, static_cast<Window>(None));
            Display* d = server.connection();
            xh::focusWindow(d, canvas);
            for (int press = 0; press < 3; ++press) xh::tapKey(d, XK_F12);
            xh::sleepMs(run * 3);
            server.kill(run % 2 ? SIGKILL : SIGTERM);
            code = program.waitExit(5000);
        }
        EXPECT_EQ(code.value_or(-1), 1);
        for (const std::string& name : namesIn(home.path + "/Pictures")) {
            const xh::Image saved = xh::loadPng(home.path + "/Pictures/" + name);
            EXPECT_TRUE(saved.width() == 768 && saved.height() == 512) << name << " is not a whole picture";
            ++whole;
        }
    }
    std::printf("whole pictures written before the display went: %d\n", whole);
}

}  // namespace
