// Pictures at the desktop's scale: the canvas's picture fitted into a
// window of any size (exact blocks at whole ratios, smooth otherwise, on a
// plain border), and the message box drawn at twice its size, crisp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog.h"
#include "dialog_pictures.h"
#include "marked_box.h"
#include "picture_fit.h"
#include "picture_scaler.h"

namespace {

using dialogpic::copyOut;
using dialogpic::kQuestion;
using dialogpic::render;
using dialogpic::Words;

// A picture with a different colour in each pixel near its corners and
// edges, and stripes one pixel wide: any pixel shown in the wrong block
// shows.
Words testPicture(int width, int height) {
    Words w{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            w.pixels[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF) << 16 |
                static_cast<std::uint32_t>(x & 1 ? 0xFF : 0) << 8 | static_cast<std::uint32_t>((x ^ y) & 0xFF);
    return w;
}

// Whole ratios: every device pixel is the program pixel of its block, read
// straight from the fit's definition, and the border is plain.
TEST(PictureScaler, WholeRatiosShowEachPixelAsAnExactBlockOnAPlainBorder) {
    const int sizes[][4] = {{80, 60, 160, 120},  {80, 60, 240, 180}, {80, 60, 170, 120},
                            {77, 51, 154, 130},  {80, 60, 80, 70},   {64, 48, 300, 144}};
    for (const auto& s : sizes) {
        const Words picture = testPicture(s[0], s[1]);
        kit::PictureScaler scaler;
        const void* shown = scaler.compose(picture.pixels.data(), picture.stride(), s[0], s[1], s[2], s[3]);
        ASSERT_NE(shown, nullptr);
        const Words window = copyOut(shown, scaler.stride(), s[2], s[3]);
        const kit::PictureFit fit = kit::fitPicture(s[0], s[1], s[2], s[3]);
        ASSERT_GT(fit.wholeRatio, 0);
        const int k = fit.wholeRatio;
        for (int y = 0; y < s[3]; ++y)
            for (int x = 0; x < s[2]; ++x) {
                const bool onPicture = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                const std::uint32_t expected =
                    onPicture ? picture.at((x - fit.x) / k, (y - fit.y) / k) : kit::kBorderColour;
                ASSERT_EQ(window.at(x, y), expected) << s[0] << "x" << s[1] << " in " << s[2] << "x" << s[3]
                                                     << " at " << x << "," << y;
            }
    }
}

// Other ratios: smooth, so a plain picture stays plain to its edges (no
// border colour bleeds in), each shown pixel lies between the picture's
// neighbours, and the border is plain.
TEST(PictureScaler, OtherRatiosAreSmoothAndKeepTheBorderPlain) {
    const int sizes[][4] = {{80, 60, 137, 100}, {80, 60, 50, 90}, {80, 60, 200, 111}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[2]) + "x" + std::to_string(s[3]));
        const kit::PictureFit fit = kit::fitPicture(s[0], s[1], s[2], s[3]);
        ASSERT_EQ(fit.wholeRatio, 0);
        Words plain{s[0], s[1], std::vector<std::uint32_t>(static_cast<std::size_t>(s[0] * s[1]), 0x3366CCu)};
        kit::PictureScaler scaler;
        const void* shown = scaler.compose(plain.pixels.data(), plain.stride(), s[0], s[1], s[2], s[3]);
        ASSERT_NE(shown, nullptr);
        const Words window = copyOut(shown, scaler.stride(), s[2], s[3]);
        for (int y = 0; y < s[3]; ++y)
            for (int x = 0; x < s[2]; ++x) {
                const bool onPicture = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
                ASSERT_EQ(window.at(x, y), onPicture ? 0x3366CCu : kit::kBorderColour) << x << "," << y;
            }
        // Black and white columns: a smooth scale shows greys between them.
        Words columns{s[0], s[1], std::vector<std::uint32_t>(static_cast<std::size_t>(s[0] * s[1]))};
        for (int y = 0; y < s[1]; ++y)
            for (int x = 0; x < s[0]; ++x)
                columns.pixels[static_cast<std::size_t>(y * s[0] + x)] = x & 1 ? 0xFFFFFFu : 0;
        const Words smooth = copyOut(scaler.compose(columns.pixels.data(), columns.stride(), s[0], s[1], s[2], s[3]),
                                     scaler.stride(), s[2], s[3]);
        int greys = 0;
        for (int x = fit.x; x < fit.x + fit.width; ++x) {
            const std::uint32_t c = smooth.at(x, fit.y + fit.height / 2);
            ASSERT_EQ(c & 0xFF, (c >> 8) & 0xFF) << "a grey";
            greys += c != 0 && c != 0xFFFFFFu;
        }
        EXPECT_GT(greys, fit.width / 4);
    }
}

// Into a buffer of the caller's (the window's texture): the same pixels as
// the scaler's own, every one of the window's written, whatever the buffer
// held, and nothing past each row's end, at whole and at other ratios.
TEST(PictureScaler, IntoABufferOfItsOwnTheSamePictureAndNothingPastTheRows) {
    const int sizes[][4] = {{80, 60, 160, 120}, {77, 51, 154, 130}, {80, 60, 137, 100}, {80, 60, 50, 90}};
    constexpr std::uint32_t kUnwritten = 0x00ABCDEFu;
    constexpr int kPadding = 3;  // words past each row
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]) + " in " + std::to_string(s[2]) + "x" +
                     std::to_string(s[3]));
        const Words picture = testPicture(s[0], s[1]);
        kit::PictureScaler scaler;
        const void* own = scaler.compose(picture.pixels.data(), picture.stride(), s[0], s[1], s[2], s[3]);
        ASSERT_NE(own, nullptr);
        const Words expected = copyOut(own, scaler.stride(), s[2], s[3]);
        const int rowWords = s[2] + kPadding;
        std::vector<std::uint32_t> buffer(static_cast<std::size_t>(rowWords * s[3]), kUnwritten);
        ASSERT_TRUE(scaler.composeInto(buffer.data(), rowWords * 4, picture.pixels.data(), picture.stride(), s[0],
                                       s[1], s[2], s[3]));
        for (int y = 0; y < s[3]; ++y) {
            for (int x = 0; x < s[2]; ++x)
                ASSERT_EQ(buffer[static_cast<std::size_t>(y * rowWords + x)], expected.at(x, y)) << x << "," << y;
            for (int x = s[2]; x < rowWords; ++x)
                ASSERT_EQ(buffer[static_cast<std::size_t>(y * rowWords + x)], kUnwritten) << "past row " << y;
        }
    }
    std::vector<std::uint32_t> none(16, kUnwritten);
    const Words picture = testPicture(8, 6);
    kit::PictureScaler scaler;
    EXPECT_FALSE(scaler.composeInto(none.data(), 16, picture.pixels.data(), picture.stride(), 8, 6, 0, 4));
    EXPECT_FALSE(scaler.composeInto(nullptr, 16, picture.pixels.data(), picture.stride(), 8, 6, 4, 4));
}

TEST(PictureScaler, NothingWithoutASize) {
    const Words picture = testPicture(8, 6);
    kit::PictureScaler scaler;
    EXPECT_EQ(scaler.compose(picture.pixels.data(), picture.stride(), 8, 6, 0, 10), nullptr);
    EXPECT_EQ(scaler.compose(picture.pixels.data(), picture.stride(), 0, 6, 10, 10), nullptr);
    // ... and a size again after that.
    EXPECT_NE(scaler.compose(picture.pixels.data(), picture.stride(), 8, 6, 16, 12), nullptr);
}

// The box around the dark (text) pixels of [x0, x1) x [y0, y1).
testsupport::MarkedBox inkOf(const Words& p, int x0, int y0, int x1, int y1) {
    return testsupport::markedBox(x0, y0, x1, y1, [&p](int x, int y) { return p.at(x, y) < 0x404040u; });
}

TEST(DialogAtScale, TwiceTheSizeWithTheSameLinesAndWholePixelSizes) {
    for (bool withCancel : {true, false}) {
        SCOPED_TRACE(withCancel ? "question" : "error");
        const kit::dialog::Layout one = kit::dialog::layOut(kQuestion, withCancel);
        const kit::dialog::Layout two = kit::dialog::layOut(kQuestion, withCancel, 2.0);
        EXPECT_EQ(two.lines, one.lines) << "the text wraps the same";
        EXPECT_EQ(two.iconArea.width, 2 * one.iconArea.width);
        EXPECT_EQ(two.iconArea.x, 2 * one.iconArea.x);
        EXPECT_EQ(two.ok.width, 2 * one.ok.width);
        EXPECT_EQ(two.ok.height, 2 * one.ok.height);
        EXPECT_EQ(two.width - (two.ok.x + two.ok.width) - (withCancel ? two.cancel.width + 20 : 0),
                  2 * (one.width - (one.ok.x + one.ok.width) - (withCancel ? one.cancel.width + 10 : 0)));
        EXPECT_NEAR(two.lineHeight, 2 * one.lineHeight, 2);
        // Hinted advances are whole pixels at each size, so a line's width
        // is only nearly twice as wide.
        EXPECT_NEAR(two.width, 2 * one.width, one.width / 12);
        EXPECT_NEAR(two.height, 2 * one.height, 4);
        // The buttons are where the box's clicks find them.
        EXPECT_EQ(kit::dialog::buttonAt(two, two.ok.centreX(), two.ok.centreY()), kit::dialog::Button::ok);
        EXPECT_EQ(kit::dialog::buttonAt(two, one.ok.centreX(), one.ok.centreY()), kit::dialog::Button::none);
    }
    const kit::dialog::Layout half = kit::dialog::layOut(kQuestion, true, 1.5);
    EXPECT_EQ(half.ok.width, 132);
    EXPECT_EQ(half.iconArea.width, 48);
}

TEST(DialogAtScale, TextIsDrawnInTheLargerFontAndOutlinesStayCrisp) {
    using kit::dialog::Button;
    const kit::dialog::Layout one = kit::dialog::layOut(kQuestion, true);
    const kit::dialog::Layout two = kit::dialog::layOut(kQuestion, true, 2.0);
    const Words p1 = render(one, Button::ok);
    const Words p2 = render(two, Button::ok);
    const int rows1 = one.lineHeight * static_cast<int>(one.lines.size());
    const int rows2 = two.lineHeight * static_cast<int>(two.lines.size());
    const auto ink1 = inkOf(p1, one.textX, one.textTop, one.width, one.textTop + rows1);
    const auto ink2 = inkOf(p2, two.textX, two.textTop, two.width, two.textTop + rows2);
    ASSERT_GT(ink1.height(), 5);
    EXPECT_NEAR(ink2.height(), 2 * ink1.height(), 3) << "the text is twice as tall";
    EXPECT_NEAR(ink2.width(), 2 * ink1.width(), ink1.width() / 12) << "and nearly twice as wide";
    // Drawn at the size, not stretched: the larger text has edges one
    // pixel wide too (a 2x stretch would only have pairs of equal pixels).
    int unpaired = 0;
    for (int y = two.textTop; y < two.textTop + rows2; ++y)
        for (int x = two.textX; x + 1 < two.width; x += 2) unpaired += p2.at(x, y) != p2.at(x + 1, y);
    EXPECT_GT(unpaired, 50);

    // The outline rings and the focus ring: solid colours, two pixels wide.
    constexpr std::uint32_t kOutline = 0x0078D7;
    const kit::dialog::Rect& ok = two.ok;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p2.at(ok.x + i, ok.centreY()), kOutline) << "ring pixel " << i;
    EXPECT_NE(p2.at(ok.x + 4, ok.centreY() + 1), kOutline);
    // The dotted ring 6 pixels in: runs of 2 black, 2 face.
    std::string run;
    for (int x = ok.x + 8; x < ok.x + 24; ++x) {
        const std::uint32_t c = p2.at(x, ok.y + 6);
        ASSERT_TRUE(c == 0 || c == 0xE1E1E1u) << std::hex << c << " at " << std::dec << x;
        run += c == 0 ? '#' : '.';
    }
    EXPECT_TRUE(run == "##..##..##..##.." || run == ".##..##..##..##." || run == "..##..##..##..##" ||
                run == "#..##..##..##..#")
        << run;
    // The icon's disc fills twice the square.
    int disc = 0;
    for (int y = two.iconArea.y; y < two.iconArea.y + two.iconArea.height; ++y)
        for (int x = two.iconArea.x; x < two.iconArea.x + two.iconArea.width; ++x) disc += p2.at(x, y) == 0x1F5FBFu;
    EXPECT_GT(disc, two.iconArea.width * two.iconArea.height / 3);
}

}  // namespace
