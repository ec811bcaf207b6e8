// The canvas window's icon on Linux: the program's own pictures (the menu
// icons, built into the program, see program_identity.h), given to SDL
// (SDL_SetWindowIcon, the largest one) and, on X11, as _NET_WM_ICON with
// every size, so that a task bar or a window switcher takes the size drawn
// for it.
//
// Thread rules: decodeIcon and netWmIcon are pure, callable from any
// thread; setWindowIcon on the window thread only, like every SDL call.
// Depends on libpng, SDL2 and Xlib.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../program_identity.h"

namespace kit {
namespace sdl {

// An icon picture as 0xAARRGGBB words, rows from the top.
struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

// Decodes one PNG file's bytes; false with `error` set when they are not a
// PNG or are larger than 1024 x 1024.
bool decodeIcon(const IconPicture& picture, IconPixels& icon, std::string& error);

// The _NET_WM_ICON property's items for the icons, in their order: for
// each, its width, its height and then its pixels (one 0xAARRGGBB item
// each), as EWMH lays them out.
std::vector<unsigned long> netWmIcon(const std::vector<IconPixels>& icons);

// Gives the window the program's icons; does nothing in a program without
// an identity. A failure is reported (core::reportFailure) and the window
// goes on with the window manager's own icon.
void setWindowIcon(SDL_Window* window);

}  // namespace sdl
}  // namespace kit
