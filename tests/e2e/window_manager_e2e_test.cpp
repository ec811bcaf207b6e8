// curvelab's close question under real window managers (openbox and xfwm4,
// each on its own Xvfb) and without one: where the box comes out, who has
// the keyboard focus, minimizing and restoring the box with its canvas, a
// repeated close request over a covered canvas, and the box's keys. One
// table of cases over the managers; real XTEST input and real screenshots.
// gtest comes before the X headers, whose macros (None, Bool) clash with it.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "close_check.h"
#include "dialog.h"
#include "xharness.h"

namespace {

using kit::dialog::Button;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

struct Manager {
    const char* name;  // the program, or "none"
};

std::string nameOf(const testing::TestParamInfo<Manager>& info) { return info.param.name; }

void PrintTo(const Manager& manager, std::ostream* out) { *out << manager.name; }

// curvelab on its own Xvfb, under the manager of the case.
class CloseQuestion : public testing::TestWithParam<Manager> {
protected:
    void SetUp() override {
        xh::installQuietErrorHandler();
        server_ = std::make_unique<xh::XvfbServer>();
        if (std::string(GetParam().name) != "none")
            manager_ = std::make_unique<xh::WindowManager>(*server_, GetParam().name);
        program_ = std::make_unique<xh::ProgramProcess>(std::vector<std::string>{CURVELAB_PROGRAM},
                                                        xh::Environment{{"DISPLAY", server_->display()}});
        const std::optional<Window> canvas = xh::findWindowByPid(d(), program_->pid(), 20000);
        ASSERT_TRUE(canvas) << "no canvas appeared";
        canvas_ = *canvas;
        // The first frame is drawn (the white background shows).
        ASSERT_TRUE(xh::waitFor(
            [&] {
                const xh::Image shot = xh::screenshot(d(), canvas_);
                return shot.width() == kWidth && shot.pixel(kWidth / 2, kHeight - 5) == xh::Rgb{255, 255, 255};
            },
            10000, 20));
    }

    Display* d() const { return server_->connection(); }
    std::string path() const { return e2e::canonicalPath(CURVELAB_PROGRAM); }
    std::string artefact(const std::string& what) const {
        return std::string("wm-") + GetParam().name + "-" + what;
    }

    // A close request and the box it opens, holding the keyboard focus.
    Window openQuestion() {
        xh::requestClose(d(), canvas_);
        const std::optional<Window> box = xh::findMessageBox(d(), program_->pid(), path(), canvas_, 10000);
        if (!box) {
            ADD_FAILURE() << "no box after the close request";
            return None;
        }
        expectFocus(*box, "the box as it opens");
        return *box;
    }

    void expectFocus(Window box, const std::string& when) {
        EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d()) == box; }, 5000))
            << "the box lacks the keyboard focus: " << when << " (focus 0x" << std::hex << xh::inputFocus(d())
            << ")";
    }

    // Both windows shown, the box above the canvas with the focus.
    void expectPairInFront(Window box, const std::string& when) {
        EXPECT_TRUE(xh::waitFor(
            [&] {
                return xh::isViewable(d(), canvas_) && xh::isViewable(d(), box) && xh::isAbove(d(), box, canvas_) &&
                       xh::inputFocus(d()) == box;
            },
            5000))
            << when << ": canvas shown " << xh::isViewable(d(), canvas_) << ", box shown "
            << xh::isViewable(d(), box) << ", box above the canvas " << xh::isAbove(d(), box, canvas_)
            << ", focus 0x" << std::hex << xh::inputFocus(d());
    }

    void expectAnswered(Window box, const std::string& when) {
        EXPECT_TRUE(xh::waitFor([&] { return !xh::isViewable(d(), box); }, 5000)) << "the box stays after " << when;
    }

    void expectStillRunning(const std::string& when) {
        xh::sleepMs(200);
        EXPECT_TRUE(program_->running()) << "the program ended after " << when;
    }

    void expectOk() {
        const std::optional<int> code = program_->waitExit(5000);
        ASSERT_TRUE(code) << "the program still runs after OK";
        EXPECT_EQ(*code, 0);
    }

    std::unique_ptr<xh::XvfbServer> server_;
    std::unique_ptr<xh::WindowManager> manager_;
    std::unique_ptr<xh::ProgramProcess> program_;
    Window canvas_ = None;
};

// The same, for the cases only a window manager can play out.
class CloseQuestionMinimized : public CloseQuestion {
protected:
    // Minimizes `target` (as its minimize button does) and waits until
    // `done`. xfwm4 now and then drops such a request that comes just
    // after a window was focused; it is asked again while it has left both
    // windows as they were, as a user would click again.
    bool minimize(Window target, Window box, const std::function<bool()>& done) {
        xh::minimizeWindow(d(), target);
        return xh::waitFor(
            [&] {
                if (done()) return true;
                if (!xh::isMinimized(d(), canvas_) && !xh::isMinimized(d(), box)) xh::minimizeWindow(d(), target);
                return false;
            },
            5000, 250);
    }
};

const Manager kAll[] = {{"none"}, {"openbox"}, {"xfwm4"}};
const Manager kManagers[] = {{"openbox"}, {"xfwm4"}};

INSTANTIATE_TEST_SUITE_P(Managers, CloseQuestion, testing::ValuesIn(kAll), nameOf);
INSTANTIATE_TEST_SUITE_P(Managers, CloseQuestionMinimized, testing::ValuesIn(kManagers), nameOf);

// The box's own area is centred on the canvas's own area within 2 pixels,
// whatever frames the manager draws, and has the focus; Escape gives the
// focus back to the canvas; the box is centred again when it is shown a
// second time, and Enter then means OK.
TEST_P(CloseQuestion, OpensCentredOnTheCanvasWithTheFocusAndEnterMeansOk) {
    const kit::dialog::Layout layout = kit::dialog::layOut(e2e::kCloseText, true);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("box shown for time " + std::to_string(round));
        const Window box = openQuestion();
        ASSERT_NE(box, static_cast<Window>(None));
        expectPairInFront(box, "as the box opens");
        const std::optional<xh::Geometry> b = xh::windowGeometry(d(), box);
        const std::optional<xh::Geometry> c = xh::windowGeometry(d(), canvas_);
        ASSERT_TRUE(b && c);
        EXPECT_EQ(b->width, layout.width);
        EXPECT_EQ(b->height, layout.height);
        const int dx = (b->x + b->width / 2) - (c->x + c->width / 2);
        const int dy = (b->y + b->height / 2) - (c->y + c->height / 2);
        EXPECT_LE(std::abs(dx), 2) << "box centre off the canvas centre by " << dx << "," << dy;
        EXPECT_LE(std::abs(dy), 2) << "box centre off the canvas centre by " << dx << "," << dy;
        e2e::expectBoxPicture(d(), box, layout, artefact("box-" + std::to_string(round)), Button::ok);
        if (round == 1) {
            xh::tapKey(d(), XK_Escape);
            expectAnswered(box, "Escape");
            expectStillRunning("Escape");
            EXPECT_TRUE(xh::waitFor([&] { return xh::inputFocus(d()) == canvas_; }, 5000))
                << "the keyboard focus does not go back to the canvas (focus 0x" << std::hex << xh::inputFocus(d())
                << ")";
        } else {
            xh::tapKey(d(), XK_Return);
            expectOk();
        }
    }
}

// Tab, Shift+Tab and the arrows move the focus (drawn on the button); Enter
// presses the focused button, so Tab + Enter means Cancel.
TEST_P(CloseQuestion, TabAndArrowsMoveTheFocusAndEnterPressesTheFocusedButton) {
    const kit::dialog::Layout layout = kit::dialog::layOut(e2e::kCloseText, true);
    const Window box = openQuestion();
    ASSERT_NE(box, static_cast<Window>(None));
    struct Step {
        unsigned long key;
        bool shift;
        Button focused;
        const char* name;
    };
    const Step steps[] = {
        {XK_Tab, false, Button::cancel, "tab"},         {XK_Tab, false, Button::ok, "tab-again"},
        {XK_Right, false, Button::cancel, "right"},     {XK_Left, false, Button::ok, "left"},
        {XK_Tab, true, Button::cancel, "shift-tab"},    {XK_Down, false, Button::ok, "down"},
        {XK_Up, false, Button::cancel, "up"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.shift) xh::pressKey(d(), XK_Shift_L);
        xh::tapKey(d(), step.key);
        if (step.shift) xh::releaseKey(d(), XK_Shift_L);
        e2e::expectBoxPicture(d(), box, layout, artefact(std::string("focus-") + step.name), step.focused);
    }
    // The focus is on Cancel now.
    xh::tapKey(d(), XK_Return);
    expectAnswered(box, "Tab + Enter");
    expectStillRunning("Tab + Enter");

    // Opened again, the focus starts on OK, and Space presses it.
    const Window again = openQuestion();
    ASSERT_NE(again, static_cast<Window>(None));
    e2e::expectBoxPicture(d(), again, layout, artefact("focus-reopened"), Button::ok);
    xh::tapKey(d(), XK_space);
    expectOk();
}

// A click on the canvas while the question is open gives the box the focus
// back, and the keys typed then are the box's: Tab and Space press Cancel,
// and the program never sees the Space (its picture stays as it was). Keys
// typed into the canvas itself, before the focus is back on the box, are
// the box's too.
TEST_P(CloseQuestion, ClickOnTheCanvasGivesTheBoxTheFocusAndTheProgramNoKey) {
    const xh::Image before = xh::screenshot(d(), canvas_);
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "a click on the canvas" : "keys typed into the focused canvas");
        const Window box = openQuestion();
        ASSERT_NE(box, static_cast<Window>(None));
        if (click) {
            // A point of the canvas well away from the box.
            xh::movePointer(d(), canvas_, kWidth / 2, kHeight - 40);
            xh::pressButton(d(), 1);
            xh::releaseButton(d(), 1);
            expectPairInFront(box, "after a click on the canvas");
        } else {
            xh::focusWindow(d(), canvas_);
        }
        xh::tapKey(d(), XK_Tab);
        xh::tapKey(d(), XK_space);
        expectAnswered(box, "Tab + Space");
        expectStillRunning("Tab + Space");
        xh::Image after;
        const bool unchanged = xh::waitFor(
            [&] {
                after = xh::screenshot(d(), canvas_);
                return xh::samePicture(before, after);
            },
            3000, 50);
        EXPECT_TRUE(unchanged) << "the canvas changed: a key reached the program, see "
                               << e2e::saveArtefact(after, artefact(click ? "after-click" : "after-keys"));
    }
}

// Another window covers the canvas and the box; a repeated close request
// brings both above it, the box with the focus.
TEST_P(CloseQuestion, RepeatedCloseRequestRaisesTheCoveredCanvasAndTheBox) {
    const Window box = openQuestion();
    ASSERT_NE(box, static_cast<Window>(None));
    xh::ProgramProcess cover({TESTWINDOW_PROGRAM, "--title", "cover", "--size", "1280x1024"},
                             {{"DISPLAY", server_->display()}});
    const std::optional<Window> coverWindow = xh::findWindowByTitle(d(), "cover", 10000);
    ASSERT_TRUE(coverWindow) << "no covering window";
    if (xh::windowManagerRuns(d()))
        xh::activateWindow(d(), *coverWindow);
    else
        XRaiseWindow(d(), *coverWindow);
    ASSERT_TRUE(xh::waitFor(
        [&] { return xh::isAbove(d(), *coverWindow, box) && xh::isAbove(d(), *coverWindow, canvas_); }, 5000))
        << "the covering window did not come over the canvas and the box";

    xh::requestClose(d(), canvas_);
    EXPECT_TRUE(xh::waitFor([&] { return xh::isAbove(d(), canvas_, *coverWindow); }, 5000))
        << "the canvas stays under the covering window";
    expectPairInFront(box, "after the repeated close request");
    EXPECT_EQ(xh::findMessageBox(d(), program_->pid(), path(), canvas_, 0), std::optional<Window>(box))
        << "the repeated request opened another box";
    xh::tapKey(d(), XK_Return);
    expectOk();
}

// Minimizing the canvas minimizes the box with it; restoring the canvas (as
// its taskbar entry does) brings both back, the box with the focus.
// Minimizing the box minimizes the canvas with it, and a close request
// brings both back.
TEST_P(CloseQuestionMinimized, MinimizedAndRestoredAsOnePair) {
    const Window box = openQuestion();
    ASSERT_NE(box, static_cast<Window>(None));
    const auto bothHidden = [&] {
        return xh::isMinimized(d(), canvas_) && xh::isMinimized(d(), box) && !xh::isViewable(d(), canvas_) &&
               !xh::isViewable(d(), box);
    };

    const auto states = [&] {
        return "canvas minimized " + std::to_string(xh::isMinimized(d(), canvas_)) + " shown " +
               std::to_string(xh::isViewable(d(), canvas_)) + ", box minimized " +
               std::to_string(xh::isMinimized(d(), box)) + " shown " + std::to_string(xh::isViewable(d(), box));
    };

    EXPECT_TRUE(minimize(canvas_, box, bothHidden)) << "minimizing the canvas leaves the box or the canvas shown: "
                                                   << states();
    xh::activateWindow(d(), canvas_);
    expectPairInFront(box, "after restoring the canvas");

    EXPECT_TRUE(minimize(box, box, bothHidden)) << "minimizing the box leaves the box or the canvas shown: "
                                               << states();
    xh::requestClose(d(), canvas_);
    expectPairInFront(box, "after a close request");

    xh::tapKey(d(), XK_Escape);
    expectAnswered(box, "Escape");
    expectStillRunning("Escape");
    EXPECT_TRUE(xh::isViewable(d(), canvas_));
}

}  // namespace
