// The kit's pure parts: picture file names, window placement and the
// message box's layout, hit-testing and picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_pictures.h"
#include "picture_file.h"

namespace {

using dialogpic::kQuestion;
using dialogpic::render;
using dialogpic::Words;

TEST(PictureFileName, StemOfTheProgramFileAndTheNumber) {
    struct Case {
        const char* program;
        int n;
        const char* expected;
    };
    // The suffix .exe is matched in any mix of case and only at the end, so demo.Exe gives
    // demo-2.png while a bare exe, having no dot, stays whole. An empty program name falls back to
    // canvas, and the number goes in without padding.
    const Case cases[] = {
        {"curvelab", 1, "curvelab-1.png"},
        {"CLOUDSKY.EXE", 3, "CLOUDSKY-3.png"},
        {"wavefield.exe", 12, "wavefield-12.png"},
        {"demo.Exe", 2, "demo-2.png"},
        {"", 1, "canvas-1.png"},
        {".exe", 1, ".exe-1.png"},          // nothing would be left of the name
        {"x.exe.exe", 1, "x.exe-1.png"},    // only one suffix goes
        {"notes.txt", 4, "notes.txt-4.png"},
        {"exe", 5, "exe-5.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(kit::pictureFileName(c.program, c.n), c.expected) << c.program;
}

// The far edges are one past the last pixel, so equality still counts as inside: x 80 with width
// 20 fits a box 100 wide. A rectangle of zero size passes as well, which is why the width of OK is
// checked separately.
bool inside(const kit::dialog::Rect& inner, const kit::dialog::Layout& l) {
    return inner.x >= 0 && inner.y >= 0 && inner.x + inner.width <= l.width && inner.y + inner.height <= l.height;
}

TEST(DialogLayout, ButtonsSitInsideTheBoxBelowTheText) {
    for (bool withCancel : {true, false}) {
        const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, withCancel);
        SCOPED_TRACE(withCancel ? "OK and Cancel" : "OK alone");
        EXPECT_EQ(l.hasCancel, withCancel);
        EXPECT_TRUE(inside(l.ok, l));
        EXPECT_GT(l.ok.width, 0);
        // The text's bottom is its top plus one line height per line: a top of 20 with three lines
        // of 16 gives 68, the first row OK may use. The cast keeps the sum signed like the
        // layout's coordinates.
        EXPECT_GE(l.ok.y, l.textTop + l.lineHeight * static_cast<int>(l.lines.size()));
        if (withCancel) {
            EXPECT_TRUE(inside(l.cancel, l));
            // Strictly less, so at least one free pixel column lies between the two buttons.
            EXPECT_LT(l.ok.x + l.ok.width, l.cancel.x) << "OK stands left of Cancel, apart";
            EXPECT_EQ(l.ok.y, l.cancel.y);
        }
        // The text column may take at most 480 pixels, and 18 is the margin right of it. A longer
        // message must therefore grow in lines and not in width.
        EXPECT_LE(l.width, l.textX + 480 + 18) << "lines are wrapped";
    }
}

TEST(DialogLayout, WrapsAtSpacesKeepingEveryWord) {
    const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, true);
    ASSERT_GE(l.lines.size(), 1u);
    std::string joined;
    // Puts one space back at each break. This works only while kQuestion holds no newline, because
    // a break made by a newline would also come back as a space and the comparison would fail.
    for (const std::string& line : l.lines) joined += (joined.empty() ? "" : " ") + line;
    // Only the spaces at the breaks are dropped.
    EXPECT_EQ(joined, kQuestion);

    // Two unbroken runs of 60 letters with one possible break between them. They must come back
    // whole on two lines, so wrapping neither cuts inside a word nor adds an empty line before a
    // long one.
    const std::string longText(60, 'W');
    const kit::dialog::Layout wide = kit::dialog::layOut(longText + " " + longText, false);
    EXPECT_EQ(wide.lines, (std::vector<std::string>{longText, longText})) << "a long word stands alone";

    // A newline forces a break even though both words would easily fit on one line.
    const kit::dialog::Layout lines = kit::dialog::layOut("one\ntwo", false);
    EXPECT_EQ(lines.lines, (std::vector<std::string>{"one", "two"}));
}

TEST(DialogLayout, PointsHitTheButtonUnderThem) {
    using kit::dialog::Button;
    const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, true);
    struct Case {
        int x, y;
        Button expected;
    };
    // Hit areas include their first pixel and exclude the one past the end. With x 100 and width
    // 80, columns 100 to 179 hit and 180 does not. The cases take both corners of OK and then step
    // one pixel off its right, its left and the bottom of Cancel.
    const Case cases[] = {
        {l.ok.centreX(), l.ok.centreY(), Button::ok},
        {l.ok.x, l.ok.y, Button::ok},
        {l.ok.x + l.ok.width - 1, l.ok.y + l.ok.height - 1, Button::ok},
        {l.ok.x + l.ok.width, l.ok.centreY(), Button::none},  // the gap
        {l.ok.x - 1, l.ok.centreY(), Button::none},
        {l.cancel.centreX(), l.cancel.centreY(), Button::cancel},
        {l.cancel.centreX(), l.cancel.y + l.cancel.height, Button::none},
        {l.textX + 5, l.textTop + 5, Button::none},
        {-1, -1, Button::none},
    };
    for (const Case& c : cases) EXPECT_EQ(kit::dialog::buttonAt(l, c.x, c.y), c.expected) << c.x << "," << c.y;

    const kit::dialog::Layout single = kit::dialog::layOut("x", false);
    EXPECT_EQ(kit::dialog::buttonAt(single, single.ok.centreX(), single.ok.centreY()), Button::ok);
    EXPECT_EQ(kit::dialog::buttonAt(single, single.ok.x - 50, single.ok.centreY()), Button::none)
        << "no Cancel where it would stand";
}

TEST(DialogPicture, DefaultOutlineOnOkTextInBlackPressedButtonShaded) {
    using kit::dialog::Button;
    const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, true);
    // The second argument of render is the button with the focus, the third the one held down;
    // none there draws both buttons released.
    const Words plain = render(l, Button::ok, Button::none);
    constexpr std::uint32_t kOutline = 0x0078D7;
    // The default-button outline: the border rings of OK, not of Cancel.
    EXPECT_EQ(plain.at(l.ok.x, l.ok.centreY()), kOutline);
    EXPECT_EQ(plain.at(l.ok.x + 1, l.ok.centreY()), kOutline);
    EXPECT_EQ(plain.at(l.ok.centreX(), l.ok.y + l.ok.height - 1), kOutline);
    EXPECT_NE(plain.at(l.cancel.x, l.cancel.centreY()), kOutline);
    // Text: dark pixels in the text's area, none outside text and labels.
    int dark = 0;
    // Each comparison adds 0 or 1. The packed colour is compared as one number, so black counts
    // and the background 0xF0F0F0 does not.
    for (int y = l.textTop; y < l.textTop + l.lineHeight * static_cast<int>(l.lines.size()); ++y)
        for (int x = l.textX; x < l.width; ++x) dark += plain.at(x, y) < 0x404040;
    EXPECT_GT(dark, 200);
    EXPECT_EQ(plain.at(2, 2), 0xF0F0F0u) << "background";
    // A pressed button changes only inside itself.
    const Words pressed = render(l, Button::ok, Button::cancel);
    int changedInside = 0;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            if (plain.at(x, y) != pressed.at(x, y)) {
                // The assertion ends the test at the first stray pixel, so a wrong picture reports
                // one position and not thousands.
                ASSERT_TRUE(l.cancel.contains(x, y)) << "pressing Cancel changed " << x << "," << y;
                ++changedInside;
            }
    // More than half of the button's area must differ, so redrawing just its border would not be
    // enough: for 80 by 26 pixels, over 1040 of 2080.
    EXPECT_GT(changedInside, l.cancel.width * l.cancel.height / 2);
}

TEST(DialogLayout, IconAtTheLeftTextBesideItButtonsAtTheBottomRight) {
    using kit::dialog::Icon;
    for (bool withCancel : {true, false}) {
        for (const char* text : {kQuestion, "x"}) {
            const kit::dialog::Layout l = kit::dialog::layOut(text, withCancel);
            SCOPED_TRACE(std::string(withCancel ? "OK and Cancel, " : "OK alone, ") + text);
            // The caller never names an icon; it follows from whether there is a Cancel button.
            EXPECT_EQ(l.icon, withCancel ? Icon::question : Icon::error);
            EXPECT_TRUE(inside(l.iconArea, l));
            EXPECT_EQ(l.iconArea.width, l.iconArea.height);
            EXPECT_LT(l.iconArea.x, 30) << "the icon stands at the left";
            EXPECT_GT(l.textX, l.iconArea.x + l.iconArea.width) << "the text stands right of the icon, apart";
            const int textBottom = l.textTop + l.lineHeight * static_cast<int>(l.lines.size());
            // The buttons must clear whichever reaches lower. With a single line of text that can
            // be the icon, with a long message the text.
            EXPECT_GE(l.ok.y, std::max(textBottom, l.iconArea.y + l.iconArea.height));
            // The rightmost button sets the margin, so a lone OK moves to the right end of the
            // box.
            const kit::dialog::Rect& last = withCancel ? l.cancel : l.ok;
            EXPECT_EQ(l.width - (last.x + last.width), 18) << "the buttons end at the right margin";
            if (l.lines.size() == 1) {
                // One short line stands centred beside the icon.
                EXPECT_LE(std::abs((l.textTop + l.lineHeight / 2) - l.iconArea.centreY()), 1);
            }
        }
    }
}

TEST(DialogFocus, TabAndTheArrowsReachTheOtherButton) {
    using kit::dialog::Button;
    const kit::dialog::Layout both = kit::dialog::layOut(kQuestion, true);
    const kit::dialog::Layout single = kit::dialog::layOut("x", false);
    struct Case {
        // Held by reference, so the layouts must be declared before the table and outlive it.
        const kit::dialog::Layout& layout;
        Button from;
        Button expected;
    };
    const Case cases[] = {
        {both, Button::ok, Button::cancel},
        {both, Button::cancel, Button::ok},
        {single, Button::ok, Button::ok},
    };
    // With OK alone the focus has nowhere to go, and nextFocus must return OK and not the absent
    // Cancel.
    for (const Case& c : cases)
        EXPECT_EQ(kit::dialog::nextFocus(c.layout, c.from), c.expected)
            << static_cast<int>(c.from) << (c.layout.hasCancel ? " with Cancel" : " alone");
}

// Black pixels on the ring three pixels inside the button's edge, where the
// dotted focus rectangle runs.
int focusRingDots(const Words& p, const kit::dialog::Rect& r) {
    int dots = 0;
    // The top and bottom rows run the full length of the ring, corners included; height - 4 is the
    // row three pixels inside the last one, height - 1.
    for (int x = r.x + 3; x < r.x + r.width - 3; ++x)
        dots += (p.at(x, r.y + 3) == 0) + (p.at(x, r.y + r.height - 4) == 0);
    // The sides start and stop one pixel further in, because the rows above have already counted
    // the corners.
    for (int y = r.y + 4; y < r.y + r.height - 4; ++y)
        dots += (p.at(r.x + 3, y) == 0) + (p.at(r.x + r.width - 4, y) == 0);
    return dots;
}

TEST(DialogPicture, FocusedButtonCarriesTheOutlineAndADottedFocusRectangle) {
    using kit::dialog::Button;
    const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, true);
    constexpr std::uint32_t kOutline = 0x0078D7;
    for (Button focused : {Button::ok, Button::cancel}) {
        const kit::dialog::Rect& on = focused == Button::ok ? l.ok : l.cancel;
        const kit::dialog::Rect& off = focused == Button::ok ? l.cancel : l.ok;
        SCOPED_TRACE(focused == Button::ok ? "focus on OK" : "focus on Cancel");
        const Words p = render(l, focused, Button::none);
        EXPECT_EQ(p.at(on.x, on.centreY()), kOutline);
        EXPECT_EQ(p.at(on.x + 1, on.centreY()), kOutline);
        EXPECT_NE(p.at(off.x, off.centreY()), kOutline);
        // Dotted: about every other pixel of the ring, not a solid line.
        const int ring = 2 * (on.width - 6) + 2 * (on.height - 8);
        const int dots = focusRingDots(p, on);
        EXPECT_GT(dots, ring / 3);
        EXPECT_LT(dots, ring * 2 / 3);
        EXPECT_EQ(focusRingDots(p, off), 0) << "a focus rectangle on the other button";
    }
}

TEST(DialogPicture, QuestionIconIsABlueDiscWithAWhiteMarkAndTheErrorIconARedOne) {
    struct Case {
        bool withCancel;
        std::uint32_t disc;
    };
    const Case cases[] = {{true, 0x1F5FBF}, {false, 0xD81E1E}};
    for (const Case& c : cases) {
        const kit::dialog::Layout l = kit::dialog::layOut(kQuestion, c.withCancel);
        SCOPED_TRACE(c.withCancel ? "question" : "error");
        const Words p = render(l, kit::dialog::Button::ok, kit::dialog::Button::none);
        const kit::dialog::Rect& r = l.iconArea;
        int disc = 0;
        int white = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) {
                // Only exact colours count, so a pixel blended at an edge adds to neither sum.
                disc += p.at(x, y) == c.disc;
                white += p.at(x, y) == 0xFFFFFF;
            }
        // A circle filling the square covers about 79 percent of it. Asking for a third leaves
        // room for the white mark and the edge.
        EXPECT_GT(disc, r.width * r.height / 3) << "the disc";
        EXPECT_GT(white, 25) << "the white mark on it";
        EXPECT_EQ(p.at(r.x, r.y), 0xF0F0F0u) << "the square's corner shows the background";
        EXPECT_EQ(p.at(r.x + r.width / 2, r.y + 2), c.disc) << "the disc's top";
    }
    // The cross of the error icon meets at its centre.
    const kit::dialog::Layout error = kit::dialog::layOut("x", false);
    // The middle pixel belongs to both strokes, so it must be pure white.
    const Words p = render(error, kit::dialog::Button::ok, kit::dialog::Button::none);
    EXPECT_EQ(p.at(error.iconArea.centreX(), error.iconArea.centreY()), 0xFFFFFFu);
}

}  // namespace
