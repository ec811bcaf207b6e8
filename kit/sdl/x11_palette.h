// Paints pictures into an X window whose visual has a colour palette (an
// 8-bit PseudoColor screen, say) through the screen's default colormap,
// the one the screen shows with or without a window manager. A colour
// that covers at least a thousandth of the picture gets a cell of its own
// in that colormap (XAllocColor), exactly, while the colormap has free
// cells; any other colour, and every colour once it is full, shows as the
// nearest colour the colormap holds. So the colours that make the picture
// (a background, a curve, a sky's shades) come out exact, and the many
// rare shades at the edges of letters do not use up the palette. Neither
// SDL nor Cairo maps pictures onto such a palette faithfully, so the kit
// does it itself.
//
// Thread rules: one painter belongs to the thread that drives its window
// (the window thread); it uses the window's own X connection.
// Depends on Xlib.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kit {
namespace x11 {

// True when the X visual class and depth are those of a palette this
// painter handles: PseudoColor, StaticColor, GrayScale or StaticGray of at
// most 8 bits.
bool isPaletteVisual(int visualClass, int depth);

// True when the SDL window is an X window with such a visual: SDL's own
// painting would not go through its palette.
bool hasColourPalette(SDL_Window* window);

class PalettePainter {
public:
    PalettePainter() = default;
    // Frees the colormap cells it took.
    ~PalettePainter();
    PalettePainter(const PalettePainter&) = delete;
    PalettePainter& operator=(const PalettePainter&) = delete;

    // Prepares to paint the width x height SDL window, which must have a
    // palette visual; the window is given the default colormap when it has
    // the default visual. False with a reason otherwise.
    bool open(SDL_Window* window, int width, int height, std::string& error);

    // Shows the picture (xRGB words, `stride` bytes a row) in the window;
    // false with a reason when it cannot.
    bool paint(const void* pixels, int stride, std::string& error);

private:
    struct Cell {
        unsigned long pixel;
        bool exact;  // the colour's own cell, not the nearest one
    };
    // Maps the picture's pixels to cells as known so far; returns the
    // colours without a cell of their own yet, with the number of pixels
    // each covers (none once the colormap is full).
    void mapPixels(const void* pixels, int stride, std::unordered_map<std::uint32_t, int>* fresh);
    // Gives the fresh colours their cells: their own for those covering
    // `enough` pixels, most pixels first, while the colormap has room.
    void allocate(const std::unordered_map<std::uint32_t, int>& fresh, int enough);
    void readPalette();
    unsigned long nearestCell(std::uint32_t rgb) const;

    void* display_ = nullptr;  // Display*
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    void* visual_ = nullptr;  // Visual*
    void* gc_ = nullptr;      // GC
    int depth_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> indices_;
    std::unordered_map<std::uint32_t, Cell> cells_;  // colour (0xRRGGBB) -> its cell
    // Recently shown colours, by a hash of their value: most pixels find
    // their cell here without a search of cells_.
    struct Recent {
        std::uint32_t colour = 0xFFFFFFFFu;  // none (a colour has no top byte)
        Cell cell{0, false};
    };
    std::vector<Recent> recent_ = std::vector<Recent>(4096);
    std::vector<unsigned long> allocated_;  // cells this painter took
    bool full_ = false;                     // XAllocColor found no free cell
    std::vector<std::uint32_t> palette_;    // the colormap's cells as 0xRRGGBB
};

}  // namespace x11
}  // namespace kit
