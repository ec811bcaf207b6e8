// End-to-end tests of cloudsky: the real program on a private X server with
// its clock pinned, so the seed of its generator is known and every frame it
// shows can be recomputed here with the program's own noise and colouring.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "close_check.h"
#include "cloudsky_picture.h"
#include "files.h"
#include "xharness.h"

namespace {

using namespace e2e::cloudsky;

class CloudskyTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<xh::XvfbServer>();
        program_ = std::make_unique<xh::ProgramProcess>(
            std::vector<std::string>{CLOUDSKY_PROGRAM},
            xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, kPinnedTime,
                                     {{"DISPLAY", server_->display()}}));
        canvas_ = e2e::expectCanvas(*server_, *program_, "Different use of Perlin Noise function",
                                    kSkyWidth, kSkyHeight);
        ASSERT_NE(canvas_, static_cast<Window>(None));
    }

    // The first screenshot that shows a sky frame.
    xh::Image firstSky() {
        xh::Image shot;
        const bool shown = xh::waitFor(
            [&] {
                shot = xh::screenshot(server_->connection(), canvas_);
                return showsSky(shot);
            },
            20000, 5);
        if (!shown)
            ADD_FAILURE() << "no sky frame appears; see "
                          << e2e::saveArtefact(shot, "cloudsky-no-sky");
        return shot;
    }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::ProgramProcess> program_;
    Window canvas_ = None;
};

TEST_F(CloudskyTest, ShowsTheRecomputedFramesOfItsSeedInOrder) {
    const xh::Image early = firstSky();
    ASSERT_FALSE(HasFailure());
    xh::sleepMs(300);
    const xh::Image later = xh::screenshot(server_->connection(), canvas_);
    ASSERT_TRUE(showsSky(later));
    e2e::saveArtefact(later, "cloudsky-frame");

    // Each shot must be one whole frame of the sequence, the later shot a
    // later frame than the early one (every frame is a new picture).
    FrameSequence frames;
    int earlyFrame = 0;
    int laterFrame = 0;
    std::string earlyDifference;
    std::string laterDifference;
    const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
    while (laterFrame == 0 && std::chrono::steady_clock::now() < deadline) {
        const int k = frames.next();
        if (k > kFrameLimit) break;
        if (earlyFrame == 0) {
            if (frames.shows(early, earlyDifference)) earlyFrame = k;
        } else if (frames.shows(later, laterDifference)) {
            laterFrame = k;
        }
    }
    if (earlyFrame == 0)
        ADD_FAILURE() << "the first shown sky is none of the first frames (last: "
                      << earlyDifference << "); see "
                      << e2e::saveArtefact(early, "cloudsky-early-mismatch");
    else if (laterFrame == 0)
        ADD_FAILURE() << "the sky 0.3 s later is none of frames " << earlyFrame + 1
                      << " on (last: " << laterDifference << "); see "
                      << e2e::saveArtefact(later, "cloudsky-later-mismatch");
    std::printf("first shown frame %d, 0.3 s later frame %d\n", earlyFrame, laterFrame);
}

// A burst of F12 presses while the sky changes: each press gets a file of
// its own, in the order of the presses, each holding one whole frame of the
// sequence, the frame of the press before or a later one. The presses are
// many frames apart, so most files hold a frame of their own (a loaded
// machine may draw a frame slower than the presses come); a save that held
// up the drawing gives the same frame in file after file.
TEST(CloudskyPictures, F12BurstSavesAWholeFrameOfTheSequenceForEachPress) {
    constexpr int kPresses = 16;
    constexpr int kPressGapMs = 60;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    const std::string folder = std::string(here) + "/cloudsky-f12-burst";
    mkdir(folder.c_str(), 0755);
    for (int n = 1; n <= kPresses + 5; ++n) unlink((folder + "/cloudsky-" + std::to_string(n) + ".png").c_str());
    const std::string printedPaths = folder + "/printed.txt";

    xh::XvfbServer server;
    xh::ProgramProcess program({CLOUDSKY_PROGRAM},
                               // A home without a pictures folder: the files go into the current one.
                               xh::fixedTimeEnvironment(FIXEDTIME_LIBRARY, kPinnedTime,
                                                        {{"DISPLAY", server.display()}, {"HOME", folder}, {"XDG_CONFIG_HOME", folder + "/config"}}),
                               printedPaths, false, folder);
    Display* d = server.connection();
    const Window canvas =
        e2e::expectCanvas(server, program, "Different use of Perlin Noise function", kSkyWidth, kSkyHeight);
    ASSERT_NE(canvas, static_cast<Window>(None));
    ASSERT_TRUE(xh::waitFor([&] { return showsSky(xh::screenshot(d, canvas)); }, 20000, 5)) << "no sky appears";

    xh::focusWindow(d, canvas);
    for (int press = 0; press < kPresses; ++press) {
        xh::tapKey(d, XK_F12);
        xh::sleepMs(kPressGapMs);
    }
    std::string expected;
    for (int n = 1; n <= kPresses; ++n) expected += folder + "/cloudsky-" + std::to_string(n) + ".png\n";
    std::string printed;
    const bool allPrinted = xh::waitFor(
        [&] {
            printed = support::readFile(printedPaths);
            return printed.size() >= expected.size();
        },
        20000, 20);
    ASSERT_TRUE(allPrinted) << "printed so far:\n" << printed;
    EXPECT_EQ(printed, expected);

    // Frames of the sequence, searched in order: every file must be found
    // later in the sequence than the one before it.
    FrameSequence frames;
    std::vector<int> frameOfFile;
    std::string difference;
    const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
    for (int n = 1; n <= kPresses; ++n) {
        const xh::Image saved = xh::loadPng(folder + "/cloudsky-" + std::to_string(n) + ".png");
        ASSERT_EQ(saved.width(), kSkyWidth) << "cloudsky-" << n << ".png is no picture of the canvas";
        ASSERT_EQ(saved.height(), kSkyHeight);
        int found = !frameOfFile.empty() && frames.shows(saved, difference) ? frameOfFile.back() : 0;
        while (found == 0 && std::chrono::steady_clock::now() < deadline) {
            const int k = frames.next();
            if (k > kFrameLimit) break;
            if (frames.shows(saved, difference)) found = k;
        }
        ASSERT_NE(found, 0) << "cloudsky-" << n << ".png is no frame after frame "
                            << (frameOfFile.empty() ? 0 : frameOfFile.back()) << " (last: " << difference << ")";
        frameOfFile.push_back(found);
    }
    std::string list;
    for (int k : frameOfFile) list += " " + std::to_string(k);
    std::printf("frames of the %d files:%s\n", kPresses, list.c_str());
    const std::set<int> distinct(frameOfFile.begin(), frameOfFile.end());
    EXPECT_GE(distinct.size(), static_cast<std::size_t>(kPresses / 2)) << "frames of the files:" << list;
}

}  // namespace
