// The kit's message box drawn off screen and read back, for the tests of its
// picture: a picture as xRGB words, and the box's layout drawn into one.
// Each call draws on a Cairo surface of its own, so any thread may call.
#pragma once

#include <cstdint>
#include <vector>

#include "dialog.h"

namespace dialogpic {

// The question the kit asks when the window is closed while the program runs.
extern const char* const kQuestion;

// A picture as xRGB words, row by row.
struct Words {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; }
    int stride() const { return width * 4; }
};

// The `width` x `height` pixels at `data`, rows `stride` bytes apart, with
// their unused top bytes cleared.
Words copyOut(const void* data, int stride, int width, int height);

// The box of layout `l` as drawn with button `focused` focused and button
// `pressed` held down.
Words render(const kit::dialog::Layout& l, kit::dialog::Button focused,
             kit::dialog::Button pressed = kit::dialog::Button::none);

}  // namespace dialogpic
