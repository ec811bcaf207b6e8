// The pure rules of screen scale: how the picture is fitted into a window
// of any size, how a window point maps back to a program pixel, and which
// scale the desktop's settings give.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "picture_fit.h"
#include "screen_scale.h"

namespace {

TEST(PictureFit, LargestSizeThatKeepsTheAspectRatioCentredOnTheBorder) {
    struct Case {
        int pw, ph, cw, ch;
        int x, y, width, height, wholeRatio;
    };
    const Case cases[] = {
        {800, 600, 800, 600, 0, 0, 800, 600, 1},          // the program's own size
        {800, 600, 1600, 1200, 0, 0, 1600, 1200, 2},      // 2x, each pixel a 2x2 block
        {800, 600, 2400, 1800, 0, 0, 2400, 1800, 3},
        {768, 512, 1536, 1024, 0, 0, 1536, 1024, 2},      // cloudsky at 2x
        {800, 600, 1920, 1080, 240, 0, 1440, 1080, 0},    // maximized on a wide screen: smooth
        {800, 600, 3840, 2160, 480, 0, 2880, 2160, 0},    // full screen at 3840x2160
        {800, 600, 1600, 1300, 0, 50, 1600, 1200, 2},     // taller window: border above and below
        {800, 600, 1700, 1200, 50, 0, 1600, 1200, 2},     // wider window: border left and right
        {800, 600, 1601, 1200, 0, 0, 1600, 1200, 2},      // an odd pixel of border goes right
        {800, 600, 1600, 1201, 0, 0, 1600, 1200, 2},      // ... or below
        {800, 600, 1603, 1200, 1, 0, 1600, 1200, 2},
        {800, 600, 1000, 750, 0, 0, 1000, 750, 0},        // 1.25x: smooth
        {800, 600, 1001, 751, 0, 0, 1001, 750, 0},        // height rounded toward zero
        {800, 600, 400, 300, 0, 0, 400, 300, 0},          // smaller than the picture: smooth too
        {800, 600, 100, 1000, 0, 462, 100, 75, 0},
        {768, 512, 1000, 1000, 0, 167, 1000, 666, 0},     // 666.67 rounded toward zero
        {800, 600, 1, 1, 0, 0, 1, 1, 0},                  // never empty when both are positive
        {800, 1, 10, 1000, 0, 499, 10, 1, 0},             // a side rounded to 0 is kept at 1
        {1, 1, 7, 5, 1, 0, 5, 5, 5},
        {800, 600, 32767, 32767, 0, 4096, 32767, 24575, 0},  // no overflow at the largest sides
    };
    for (const Case& c : cases) {
        const kit::PictureFit f = kit::fitPicture(c.pw, c.ph, c.cw, c.ch);
        const std::string what = std::to_string(c.pw) + "x" + std::to_string(c.ph) + " in " +
                                 std::to_string(c.cw) + "x" + std::to_string(c.ch);
        EXPECT_EQ(f.x, c.x) << what;
        EXPECT_EQ(f.y, c.y) << what;
        EXPECT_EQ(f.width, c.width) << what;
        EXPECT_EQ(f.height, c.height) << what;
        EXPECT_EQ(f.wholeRatio, c.wholeRatio) << what;
        EXPECT_FALSE(f.empty()) << what;
    }
}

TEST(PictureFit, NothingToShowWithoutASize) {
    const int sizes[][4] = {{800, 600, 0, 600}, {800, 600, 800, 0}, {0, 600, 800, 600},
                            {800, -1, 800, 600}, {800, 600, -5, -5}};
    for (const auto& s : sizes) {
        const kit::PictureFit f = kit::fitPicture(s[0], s[1], s[2], s[3]);
        EXPECT_TRUE(f.empty()) << s[0] << "x" << s[1] << " in " << s[2] << "x" << s[3];
        EXPECT_EQ(f.wholeRatio, 0);
        const kit::PicturePoint p = kit::pictureAt(f, s[0], s[1], 10, 10);
        EXPECT_EQ(p.x, 0);
        EXPECT_EQ(p.y, 0);
    }
}

TEST(PicturePointer, WholeRatiosMapEachBlockToItsPixel) {
    struct Case {
        int cw, ch, dx, dy, px, py;
    };
    // 800x600 at 2x in a 1600x1300 window: the picture at (0, 50).
    const Case cases[] = {
        {1600, 1300, 0, 50, 0, 0},       {1600, 1300, 1, 51, 0, 0},    // the first 2x2 block
        {1600, 1300, 2, 51, 1, 0},       {1600, 1300, 1, 52, 0, 1},
        {1600, 1300, 1599, 1249, 799, 599},                            // the last block
        {1600, 1300, 1598, 1248, 799, 599},
        {1600, 1300, 1597, 1247, 798, 598},
        {1600, 1300, 0, 49, 0, 0},                                     // border: nearest edge pixel
        {1600, 1300, 700, 0, 350, 0},    {1600, 1300, 700, 1299, 350, 599},
        {1600, 1300, 1600, 1250, 799, 599},
        {1600, 1300, -300, -40, 0, 0},                                 // a drag past the edges
        {1600, 1300, 5000, 9000, 799, 599},
        // 2x in a 1700x1200 window: the picture at (50, 0).
        {1700, 1200, 49, 10, 0, 5},      {1700, 1200, 50, 10, 0, 5},   {1700, 1200, 52, 10, 1, 5},
        {1700, 1200, 1649, 10, 799, 5},  {1700, 1200, 1650, 10, 799, 5},
        {800, 600, 123, 456, 123, 456},                                // 1x: the identity
        {2400, 1800, 302, 5, 100, 1},                                  // 3x
    };
    for (const Case& c : cases) {
        const kit::PictureFit f = kit::fitPicture(800, 600, c.cw, c.ch);
        const kit::PicturePoint p = kit::pictureAt(f, 800, 600, c.dx, c.dy);
        EXPECT_EQ(p.x, c.px) << c.dx << "," << c.dy << " in " << c.cw << "x" << c.ch;
        EXPECT_EQ(p.y, c.py) << c.dx << "," << c.dy << " in " << c.cw << "x" << c.ch;
    }
}

// The program pixel under a device pixel's centre, read straight from the
// definition in extended precision.
int referencePixel(int d, int offset, int shown, int size) {
    const long double at = std::floor((static_cast<long double>(d - offset) + 0.5L) * size / shown);
    if (at < 0) return 0;
    if (at > size - 1) return size - 1;
    return static_cast<int>(at);
}

// Every device pixel of the shown picture, at whole and other ratios, maps
// to the pixel the definition gives, and the spans of the pixels cover the
// shown picture once, in order: the pointer and the picture agree.
TEST(PicturePointer, InverseAgreesWithTheSpansAtEveryRatio) {
    const int sizes[][4] = {
        {800, 600, 1600, 1200}, {800, 600, 1440, 1080}, {800, 600, 1000, 750}, {768, 512, 1000, 1000},
        {800, 600, 400, 300},   {800, 600, 333, 250},   {768, 512, 2305, 1537}, {80, 60, 2400, 1800},
        {800, 600, 2880, 2160},
    };
    for (const auto& s : sizes) {
        const int pw = s[0], ph = s[1];
        const kit::PictureFit f = kit::fitPicture(pw, ph, s[2], s[3]);
        const std::string what = std::to_string(pw) + " shown " + std::to_string(f.width);
        int expectedFirst = f.x;
        for (int p = 0; p < pw; ++p) {
            const kit::DeviceSpan span = kit::deviceSpanOf(p, pw, f.x, f.width);
            ASSERT_EQ(span.first, expectedFirst) << what << " pixel " << p;
            ASSERT_LE(span.first, span.last) << what << " pixel " << p;
            if (f.wholeRatio) {
                ASSERT_EQ(span.last - span.first, f.wholeRatio) << what << " pixel " << p;
            }
            // At 1x and larger every program pixel shows.
            if (f.width >= pw) {
                ASSERT_GT(span.last, span.first) << what << " pixel " << p;
            }
            expectedFirst = span.last;
        }
        EXPECT_EQ(expectedFirst, f.x + f.width) << what;
        for (int d = f.x - 3; d < f.x + f.width + 3; ++d) {
            const int expected = referencePixel(d, f.x, f.width, pw);
            const kit::PicturePoint p = kit::pictureAt(f, pw, ph, d, f.y);
            ASSERT_EQ(p.x, expected) << what << " device " << d;
            if (d >= f.x && d < f.x + f.width) {
                const kit::DeviceSpan span = kit::deviceSpanOf(p.x, pw, f.x, f.width);
                ASSERT_TRUE(d >= span.first && d < span.last) << what << " device " << d;
            }
        }
        for (int d = f.y - 3; d < f.y + f.height + 3; ++d)
            ASSERT_EQ(kit::pictureAt(f, pw, ph, f.x, d).y, referencePixel(d, f.y, f.height, ph)) << d;
    }
}

TEST(PicturePointer, SpansOutsideThePictureAreEmpty) {
    for (int p : {-1, 800, 100000}) {
        const kit::DeviceSpan span = kit::deviceSpanOf(p, 800, 0, 1600);
        EXPECT_EQ(span.first, span.last) << p;
    }
}

TEST(WindowSize, ProgramSizeTimesTheScaleRounded) {
    struct Case {
        int pw, ph;
        double scale;
        int w, h;
    };
    const Case cases[] = {
        {800, 600, 1.0, 800, 600},    {800, 600, 2.0, 1600, 1200},  {768, 512, 2.0, 1536, 1024},
        {800, 600, 1.25, 1000, 750},  {768, 512, 1.5, 1152, 768},   {800, 600, 1.0 / 3, 267, 200},
        {800, 600, 0.5, 400, 300},    {1, 1, 0.25, 1, 1},           // never below one pixel
        {800, 600, std::nan(""), 800, 600},                         // an unusable scale is 1
        {800, 600, -2, 800, 600},     {800, 600, 1e300, 32767, 32767},
        {0, 0, 2, 2, 2},
    };
    for (const Case& c : cases) {
        const kit::WindowSize s = kit::scaledWindowSize(c.pw, c.ph, c.scale);
        EXPECT_EQ(s.width, c.w) << c.pw << " at " << c.scale;
        EXPECT_EQ(s.height, c.h) << c.ph << " at " << c.scale;
    }
}

TEST(ScreenScale, ParsesPlainDecimalScalesInRange) {
    struct Case {
        const char* text;
        double scale;  // 0: refused
    };
    const Case cases[] = {
        {"2", 2},      {"1", 1},    {"1.5", 1.5}, {" 1.25\n", 1.25}, {"2.", 2},   {".5", 0.5},
        {"8", 8},      {"0.5", 0.5}, {"8.01", 0},  {"0.49", 0},      {"0", 0},    {"-2", 0},
        {"+2", 0},     {"2x", 0},   {"1e1", 0},   {"", 0},           {" ", 0},    {".", 0},
        {"1.2.3", 0},  {"nan", 0},  {"inf", 0},   {"2,5", 0},        {"0x2", 0},
        {"00000000000000000000000000000000002", 0},  // too long to be a scale
    };
    for (const Case& c : cases) {
        const std::optional<double> s = kit::parseScale(c.text);
        if (c.scale == 0) {
            EXPECT_FALSE(s.has_value()) << "'" << c.text << "'";
        } else {
            ASSERT_TRUE(s.has_value()) << "'" << c.text << "'";
            EXPECT_DOUBLE_EQ(*s, c.scale) << "'" << c.text << "'";
        }
    }
}

TEST(ScreenScale, ReadsXftDpiFromTheResourceString) {
    struct Case {
        const char* resources;
        double dpi;  // 0: none
    };
    const Case cases[] = {
        {"Xft.dpi:\t192\n", 192},
        {"Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144},
        {"Xft.dpi: 120.5", 120.5},                 // no final newline, a fraction
        {"  Xft.dpi  :  96  \n", 96},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},    // the last one wins
        {"Xft.dpi:\t192\nXft.dpi:\tlots\n", 0},    // ... even when it is unusable
        {"Xft.dpi:\t0\n", 0},
        {"Xft.dpi:\t-96\n", 0},
        {"Xft.dpi:\n", 0},
        {"Xft.dpix:\t192\n", 0},                   // other names
        {"xft.dpi:\t192\n", 0},
        {"Emacs.Xft.dpi:\t192\n", 0},
        {"*dpi:\t192\n", 0},
        {"", 0},
        {"Xft.dpi", 0},
    };
    for (const Case& c : cases) {
        const std::optional<double> dpi = kit::xftDpi(c.resources);
        if (c.dpi == 0) {
            EXPECT_FALSE(dpi.has_value()) << c.resources;
        } else {
            ASSERT_TRUE(dpi.has_value()) << c.resources;
            EXPECT_DOUBLE_EQ(*dpi, c.dpi) << c.resources;
        }
    }
}

TEST(ScreenScale, OptionThenEnvironmentThenGdkScaleThenXftDpi) {
    using S = kit::ScaleSource;
    using O = std::optional<std::string>;
    const O none;
    struct Case {
        O option, environment, gdk, resources;
        double scale;
        S source;
        bool problem;
    };
    const Case cases[] = {
        {none, none, none, none, 1, S::none, false},
        {none, none, none, O(""), 1, S::none, false},                       // no Xft.dpi
        {none, none, none, O("Xft.dpi:\t192\n"), 2, S::xftDpi, false},
        {none, none, none, O("Xft.dpi:\t144\n"), 1.5, S::xftDpi, false},
        {none, none, none, O("Xft.dpi:\t72\n"), 1, S::xftDpi, false},       // never below 1
        {none, none, none, O("Xft.dpi:\t9600\n"), 8, S::xftDpi, false},     // never above 8
        {none, none, O("2"), O("Xft.dpi:\t96\n"), 2, S::gdkScale, false},   // GDK_SCALE first
        {none, none, O("1"), O("Xft.dpi:\t192\n"), 1, S::gdkScale, false},
        {none, none, O("2.7"), none, 2, S::gdkScale, false},                // whole, as GTK reads it
        {none, none, O("0"), O("Xft.dpi:\t192\n"), 2, S::xftDpi, true},     // unusable: next source
        {none, none, O("two"), none, 1, S::none, true},
        {none, none, O("9"), none, 1, S::none, true},
        {none, O("3"), O("2"), O("Xft.dpi:\t192\n"), 3, S::environment, false},
        {none, O("1.5"), none, none, 1.5, S::environment, false},
        {none, O("huge"), O("2"), none, 2, S::gdkScale, true},
        {none, O(""), none, O("Xft.dpi:\t192\n"), 2, S::xftDpi, true},      // set but empty
        {O("1"), O("3"), O("2"), O("Xft.dpi:\t192\n"), 1, S::option, false}, // the option wins
        {O("2.5"), none, none, none, 2.5, S::option, false},
        {O("0"), O("3"), none, none, 3, S::environment, true},
        {O("-1"), O("x"), O("y"), O("Xft.dpi:\t120\n"), 1.25, S::xftDpi, true},
    };
    for (const Case& c : cases) {
        const kit::DesktopScale d =
            kit::desktopScale(kit::ScaleSettings{c.option, c.environment, c.gdk, c.resources});
        const std::string what = c.option.value_or("-") + " / " + c.environment.value_or("-") + " / " +
                                 c.gdk.value_or("-") + " / " + c.resources.value_or("-");
        EXPECT_DOUBLE_EQ(d.scale, c.scale) << what;
        EXPECT_EQ(d.source, c.source) << what;
        EXPECT_EQ(!d.problem.empty(), c.problem) << what << ": " << d.problem;
    }
}

TEST(ScreenScale, TheProblemNamesTheFirstSettingThatCouldNotBeUsed) {
    const kit::DesktopScale d = kit::desktopScale(kit::ScaleSettings{std::nullopt, "2x", "nine", std::nullopt});
    EXPECT_EQ(d.problem, "NOISE_SCALE='2x' cannot be used (a number from 0.5 to 8 is expected)");
    const kit::DesktopScale g = kit::desktopScale(kit::ScaleSettings{std::nullopt, std::nullopt, "0", std::nullopt});
    EXPECT_EQ(g.problem, "GDK_SCALE='0' cannot be used (a whole number from 1 to 8 is expected)");
}

}  // namespace
