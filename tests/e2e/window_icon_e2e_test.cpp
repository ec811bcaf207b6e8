// Each program's canvas carries its own icon: _NET_WM_ICON, as xprop reads
// it on the X server, holds every size of the program's menu icon
// (packaging/icons), pixel for pixel, smallest first. Without a window
// manager and under openbox.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "close_check.h"
#include "files.h"
#include "xharness.h"

namespace {

struct Program {
    // Also the base name of the menu icon's PNG and part of the output tag and the test name, so
    // it must match the file in the icon folder.
    const char* name;
    const char* path;
};

struct Case {
    Program program;
    const char* manager;  // "none" or the window manager
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.program.name << " under " << c.manager; }

// The test walks the property in this order, so the sizes must stay in the order the images are
// stored.
const int kSizes[] = {16, 32, 48, 64, 128};

// The numbers of `xprop -id <window> 32c _NET_WM_ICON`.
std::vector<unsigned long> iconItems(const std::string& display, Window window, const std::string& tag) {
    const std::string output = "icon-" + tag + ".txt";
    std::ostringstream id;
    id << "0x" << std::hex << window;
    xh::ProgramProcess xprop({"xprop", "-id", id.str(), "32c", "_NET_WM_ICON"}, {{"DISPLAY", display}}, output);
    // A timeout counts as a failure, through -1. Every failure here gives an empty list, which the
    // caller takes as "not yet" and asks again.
    if (xprop.waitExit(10000).value_or(-1) != 0) return {};
    const std::string text = support::readFile(output);
    const std::size_t equals = text.find(" = ");
    // 23 is the length of the prefix with its closing blank; a property that is absent or of
    // another type fails this test.
    if (text.compare(0, 23, "_NET_WM_ICON(CARDINAL) ") != 0 || equals == std::string::npos) return {};
    std::vector<unsigned long> items;
    std::istringstream in(text.substr(equals + 3));
    std::string item;
    while (std::getline(in, item, ',')) items.push_back(std::stoul(item));
    return items;
}

class WindowIcon : public testing::TestWithParam<Case> {};

TEST_P(WindowIcon, IsEverySizeOfTheProgramsMenuIcon) {
    const Case& c = GetParam();
    xh::installQuietErrorHandler();
    xh::XvfbServer server;
    std::unique_ptr<xh::WindowManager> manager;
    // Started before the program, so that it is there when the canvas is mapped. Being declared
    // between server and program, it is also destroyed between them, the server last.
    if (std::string(c.manager) != "none") manager = std::make_unique<xh::WindowManager>(server, c.manager);
    xh::ProgramProcess program({c.program.path}, {{"DISPLAY", server.display()}});
    // Found by its process (a window manager places it where it likes).
    const std::optional<Window> found = xh::findWindowByPid(server.connection(), program.pid(), 20000);
    ASSERT_TRUE(found) << "no canvas appeared";
    const Window canvas = *found;

    std::vector<unsigned long> items;
    // The window can be found before its icon is set, so the property is polled.
    xh::waitFor(
        [&] {
            items = iconItems(server.display(), canvas, std::string(c.program.name) + "-" + c.manager);
            return !items.empty();
        },
        5000, 100);
    ASSERT_FALSE(items.empty()) << "no _NET_WM_ICON on the canvas";
    // Index of the next unread item. Each image is width, height, then its pixels row by row: the
    // 16 image takes 2 + 256 items, so the 32 image starts at 258.
    std::size_t at = 0;
    for (const int size : kSizes) {
        SCOPED_TRACE(std::to_string(size) + "x" + std::to_string(size));
        const xh::Image expected = xh::loadPng(std::string(ICON_FOLDER) + "/" + std::to_string(size) + "x" +
                                               std::to_string(size) + "/apps/" + c.program.name + ".png");
        ASSERT_EQ(expected.width(), size);
        // Checked before any indexing: a short list ends the test here instead of being read past
        // its end.
        ASSERT_GE(items.size(), at + 2 + static_cast<std::size_t>(size * size));
        ASSERT_EQ(items[at], static_cast<unsigned long>(size));
        ASSERT_EQ(items[at + 1], static_cast<unsigned long>(size));
        at += 2;
        int wrong = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const xh::Rgb p = expected.pixel(x, y);
                // Alpha must be fully opaque: red 0x12, green 0x34, blue 0x56 gives 0xFF123456.
                const unsigned long argb = 0xFF000000ul | static_cast<unsigned long>(p.r) << 16 |
                                           static_cast<unsigned long>(p.g) << 8 | p.b;
                // The index advances on a mismatch too, so one wrong pixel doesn't shift the rest.
                wrong += items[at++] != argb;
            }
        EXPECT_EQ(wrong, 0) << "pixels differ from the menu icon";
    }
    EXPECT_EQ(at, items.size()) << "more than the five sizes";
}

const Program kCurvelab{"curvelab", CURVELAB_PROGRAM};
const Program kCloudsky{"cloudsky", CLOUDSKY_PROGRAM};
const Program kWavefield{"wavefield", WAVEFIELD_PROGRAM};

INSTANTIATE_TEST_SUITE_P(Programs, WindowIcon,
                         testing::Values(Case{kCurvelab, "none"}, Case{kCloudsky, "none"}, Case{kWavefield, "none"},
                                         Case{kCurvelab, "openbox"}),
                         [](const testing::TestParamInfo<Case>& c) {
                             // gtest needs unique names of letters, digits and underscores, such
                             // as curvelab_openbox.
                             return std::string(c.param.program.name) + "_" + c.param.manager;
                         });

}  // namespace
