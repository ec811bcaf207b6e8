// The window icon's pure parts: PNG bytes decoded to ARGB words (a PNG the
// test writes with libpng, with and without alpha; bytes that are no PNG)
// and the layout of _NET_WM_ICON's items.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "window_icon.h"

namespace {

// A PNG file's bytes of the given RGBA pixels.
std::vector<unsigned char> pngOf(int width, int height, const std::vector<std::uint8_t>& rgba, bool alpha) {
    png_image image;
    // libpng's simplified API needs the whole struct zeroed before the version is set, because it
    // reads the opaque pointer and the flags.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels;
    // The input has four bytes a pixel in both cases. Without alpha each fourth byte is skipped,
    // so the 16 bytes of a 2 x 2 picture become 12.
    for (std::size_t i = 0; i < rgba.size(); i += 4)
        for (std::size_t k = 0; k < (alpha ? 4u : 3u); ++k) pixels.push_back(rgba[i + k]);
    // With no buffer the first call only reports the size to reserve. The second call writes and
    // sets size to the bytes used, to which the vector is then cut. A row stride of 0 means rows
    // packed without gaps.
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::vector<unsigned char> bytes(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
    bytes.resize(size);
    return bytes;
}

TEST(WindowIcon, DecodesPngBytesToArgbWords) {
    // 2 x 2: red, green / blue, half-transparent white.
    const std::vector<std::uint8_t> rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    for (const bool alpha : {true, false}) {
        const std::vector<unsigned char> png = pngOf(2, 2, rgba, alpha);
        kit::sdl::IconPixels icon;
        std::string error;
        ASSERT_TRUE(kit::sdl::decodeIcon(kit::IconPicture{png.data(), png.size()}, icon, error)) << error;
        EXPECT_EQ(icon.width, 2);
        EXPECT_EQ(icon.height, 2);
        // Alpha is the top byte, then red, green and blue, row by row from the top. The last
        // pixel's alpha of 128 becomes 0x80, or 0xFF when the PNG carries no alpha.
        EXPECT_EQ(icon.argb, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                          alpha ? 0x80FFFFFFu : 0xFFFFFFFFu}));
    }
    kit::sdl::IconPixels icon;
    std::string error;
    const unsigned char junk[] = "GIF89a not a png";
    EXPECT_FALSE(kit::sdl::decodeIcon(kit::IconPicture{junk, sizeof junk}, icon, error));
    EXPECT_NE(error.find("no PNG"), std::string::npos) << error;
    EXPECT_FALSE(kit::sdl::decodeIcon(kit::IconPicture{nullptr, 0}, icon, error));
    // Half the file still begins with the eight signature bytes, so a check of the signature alone
    // would accept it.
    const std::vector<unsigned char> cut = [&] {
        std::vector<unsigned char> p = pngOf(2, 2, rgba, true);
        p.resize(p.size() / 2);
        return p;
    }();
    EXPECT_FALSE(kit::sdl::decodeIcon(kit::IconPicture{cut.data(), cut.size()}, icon, error));
}

TEST(WindowIcon, NetWmIconIsWidthHeightAndPixelsForEachSize) {
    kit::sdl::IconPixels one{1, 1, {0xFF102030u}};
    kit::sdl::IconPixels two{2, 1, {0xFF000001u, 0x00FFFFFFu}};
    // Xlib takes 32-bit property items as unsigned long, even where long has 64 bits, hence the
    // element type. The sizes follow one another with no separator: 2, 1 starts the second.
    EXPECT_EQ(kit::sdl::netWmIcon({one, two}),
              (std::vector<unsigned long>{1, 1, 0xFF102030ul, 2, 1, 0xFF000001ul, 0x00FFFFFFul}));
    EXPECT_TRUE(kit::sdl::netWmIcon({}).empty());
}

}  // namespace
