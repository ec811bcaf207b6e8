// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include "close_check.h"

#include <X11/keysym.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <set>
#include <tuple>

namespace e2e {

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A picture counts as drawn when it holds more than a handful of colours.
std::size_t distinctColours(const xh::Image& image) {
    std::set<std::tuple<int, int, int>> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const xh::Rgb c = image.pixel(x, y);
            colours.emplace(c.r, c.g, c.b);
            if (colours.size() > 16) return colours.size();
        }
    return colours.size();
}

// True when both pictures have the same size and pixels.
bool samePicture(const xh::Image& a, const xh::Image& b) {
    if (a.empty() || a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

// Where the mouse should click to cancel. SDL lays the buttons out left to
// right along the bottom half of the box, OK first, each a filled rectangle
// lighter than the box background. A row that crosses the buttons shows
// exactly two long runs of non-background pixels; the Cancel button is the
// right run, and its vertical centre the middle of the rows that show both.
// False when no such rows are found.
bool findCancelButton(const xh::Image& box, int& cx, int& cy) {
    if (box.empty()) return false;
    const xh::Rgb background = box.pixel(1, 1);
    constexpr int kMinimumButtonWidth = 30;
    int firstRow = -1;
    int lastRow = -1;
    int left = 0;
    int right = 0;
    for (int y = box.height() / 2; y < box.height(); ++y) {
        std::vector<std::pair<int, int>> runs;  // [begin, end) of long non-background runs
        int x = 0;
        while (x < box.width()) {
            while (x < box.width() && box.pixel(x, y) == background) ++x;
            const int begin = x;
            while (x < box.width() && box.pixel(x, y) != background) ++x;
            if (x - begin >= kMinimumButtonWidth) runs.emplace_back(begin, x);
        }
        if (runs.size() != 2) continue;
        if (firstRow < 0) firstRow = y;
        lastRow = y;
        left = runs[1].first;
        right = runs[1].second;
    }
    if (firstRow < 0 || lastRow - firstRow < 8) return false;
    cx = (left + right) / 2;
    cy = (firstRow + lastRow) / 2;
    return true;
}

}  // namespace

std::string saveArtefact(const xh::Image& image, const std::string& name) {
    const std::string path = name + ".png";
    if (xh::savePng(image, path))
        std::printf("saved screenshot %s\n", path.c_str());
    else
        std::printf("could not save screenshot %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

std::string canonicalPath(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

Window expectCanvas(xh::XvfbServer& server, xh::ProgramProcess& program,
                    const std::string& title, int width, int height) {
    xh::installQuietErrorHandler();
    Display* d = server.connection();
    const std::optional<Window> canvas = xh::findWindowByPid(d, program.pid(), 20000);
    if (!canvas) {
        ADD_FAILURE() << "no window of the program appeared";
        return None;
    }
    // The window may appear under the kit's default title before the
    // program sets its own.
    xh::waitFor([&] { return xh::windowTitle(d, *canvas) == title; }, 5000);
    EXPECT_EQ(xh::windowTitle(d, *canvas), title);
    const std::optional<xh::Geometry> g = xh::windowGeometry(d, *canvas);
    if (!g) {
        ADD_FAILURE() << "the window vanished";
        return None;
    }
    EXPECT_EQ(g->width, width);
    EXPECT_EQ(g->height, height);
    EXPECT_TRUE(isCentred(*g)) << "window at " << g->x << "," << g->y << " size " << g->width
                               << "x" << g->height;
    return *canvas;
}

bool isCentred(const xh::Geometry& g) {
    const int x = (kScreenWidth - g.width) / 2;
    const int y = (kScreenHeight - g.height) / 2;
    return std::abs(g.x - x) <= 1 && std::abs(g.y - y) <= 1;
}

void expectCloseConfirmation(xh::XvfbServer& server, xh::ProgramProcess& program, Window canvas,
                             const std::string& programPath, const std::string& artefact,
                             const std::function<bool()>& stillWorking, bool useMouseForCancel) {
    xh::installQuietErrorHandler();
    Display* d = server.connection();

    // First request: the box appears and is dismissed with Cancel.
    xh::requestClose(d, canvas);
    std::optional<Window> box = xh::findMessageBox(d, program.pid(), programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box after the close request";
    EXPECT_EQ(xh::windowTitle(d, *box), programPath);

    xh::Image shot;
    const bool drawn = xh::waitFor(
        [&] {
            shot = xh::screenshot(d, *box);
            return distinctColours(shot) > 2;
        },
        5000, 50);
    saveArtefact(shot, artefact + "-close-box");
    EXPECT_TRUE(drawn) << "the message box stays blank";
    EXPECT_TRUE(program.running()) << "the program ended before the question was answered";

    if (useMouseForCancel) {
        int cx = 0;
        int cy = 0;
        // The box paints itself piece by piece: wait until it shows its
        // buttons and two screenshots in a row agree.
        xh::Image previous;
        const bool settled = xh::waitFor(
            [&] {
                previous = shot;
                shot = xh::screenshot(d, *box);
                return samePicture(previous, shot) && findCancelButton(shot, cx, cy);
            },
            5000, 50);
        saveArtefact(shot, artefact + "-close-box");
        ASSERT_TRUE(settled) << "Cancel button not found in " << artefact << "-close-box.png";
        xh::movePointer(d, *box, cx, cy);
        xh::sleepMs(50);
        xh::pressButton(d, 1);
        xh::sleepMs(50);
        xh::releaseButton(d, 1);
    } else {
        xh::focusWindow(d, *box);
        xh::sleepMs(50);
        xh::tapKey(d, XK_Escape);
    }
    EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d, *box); }, 5000))
        << "the message box stays after Cancel";
    xh::sleepMs(300);
    ASSERT_TRUE(program.running()) << "Cancel ended the program";
    EXPECT_TRUE(xh::isViewable(d, canvas)) << "the canvas is gone after Cancel";
    if (stillWorking) {
        EXPECT_TRUE(stillWorking()) << "the program stopped working after Cancel";
    }

    // Second request: OK ends the process with exit code 0.
    xh::requestClose(d, canvas);
    box = xh::findMessageBox(d, program.pid(), programPath, canvas, 10000);
    ASSERT_TRUE(box) << "no message box after the second close request";
    xh::waitFor([&] { return distinctColours(xh::screenshot(d, *box)) > 2; }, 5000, 50);
    xh::focusWindow(d, *box);
    xh::sleepMs(50);
    xh::tapKey(d, XK_Return);
    const std::optional<int> code = program.waitExit(5000);
    ASSERT_TRUE(code) << "the program still runs after OK";
    EXPECT_EQ(*code, 0);
}

}  // namespace e2e
