// The canvas window's icon on Linux (see window_icon.h): the program's PNG
// icons decoded by libpng and given to SDL and X11. Window thread only.
// Depends on SDL2, Xlib and libpng.
#include "window_icon.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>

#include <cstring>

#include "../platform.h"
#include "x11_window.h"

namespace kit {
namespace sdl {

// libpng works in two steps here: the begin call reads the header and fills in the width and
// height, the finish call decodes into a buffer sized from them. `icon` is written only after both
// have succeeded, so a failure leaves it as it was.
bool decodeIcon(const IconPicture& picture, IconPixels& icon, std::string& error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // A null picture is stopped before libpng sees it; the message is then still the zero bytes of
    // the memset, and the error text ends after its colon.
    if (!picture.png || !png_image_begin_read_from_memory(&image, picture.png, picture.size)) {
        error = std::string("the icon is no PNG picture: ") + image.message;
        png_image_free(&image);
        return false;
    }
    // Checked before the buffer is made, which bounds it: 1024 x 1024 pixels of 4 bytes are 4 MiB.
    if (image.width < 1 || image.height < 1 || image.width > 1024 || image.height > 1024) {
        error = "the icon is " + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels";
        png_image_free(&image);
        return false;
    }
    // BGRA bytes are 0xAARRGGBB words on a little-endian machine; read as
    // bytes and put together here, they are on any.
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    // Row stride 0 asks libpng for rows without padding, which the index i * 4 below relies on.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
        error = std::string("the icon cannot be read: ") + image.message;
        png_image_free(&image);
        return false;
    }
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    icon.argb.resize(static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height));
    for (std::size_t i = 0; i < icon.argb.size(); ++i) {
        const std::uint8_t* p = &bytes[i * 4];
        // The bytes 10 20 30 FF (blue, green, red, alpha) become 0xFF302010.
        icon.argb[i] = static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                       static_cast<std::uint32_t>(p[1]) << 8 | p[0];
    }
    png_image_free(&image);
    return true;
}

// The items are unsigned long because Xlib takes 32-bit property data as longs, even where a long
// has 64 bits. A 16 x 16 and a 32 x 32 icon give 2 + 256 + 2 + 1024 = 1284 items.
std::vector<unsigned long> netWmIcon(const std::vector<IconPixels>& icons) {
    std::vector<unsigned long> items;
    for (const IconPixels& icon : icons) {
        items.push_back(static_cast<unsigned long>(icon.width));
        items.push_back(static_cast<unsigned long>(icon.height));
        items.insert(items.end(), icon.argb.begin(), icon.argb.end());
    }
    return items;
}

void setWindowIcon(SDL_Window* window) {
    const ProgramIdentity* identity = programIdentity();
    if (!identity || identity->iconCount == 0) return;
    std::vector<IconPixels> icons;
    for (std::size_t i = 0; i < identity->iconCount; ++i) {
        IconPixels icon;
        std::string error;
        // One unreadable picture ends the whole attempt, before SDL or X11 has been given
        // anything.
        if (!decodeIcon(identity->icons[i], icon, error)) {
            core::reportFailure("The window's icon cannot be set: " + error);
            return;
        }
        icons.push_back(std::move(icon));
    }
    // SDL's own icon: the largest picture.
    IconPixels& largest = icons.back();
    // The surface borrows the pixels of the last icon, so `icons` must outlive it. No sizes are
    // compared: the identity has to list its largest picture last.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(largest.argb.data(), largest.width, largest.height, 32,
                                                              largest.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        core::reportFailure(std::string("The window's icon cannot be set: ") + SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
    // On X11 every size, in place of SDL's one.
    if (const x11::Handle h = x11::handleOf(window)) {
        const std::vector<unsigned long> items = netWmIcon(icons);
        const Atom netWmIconAtom = XInternAtom(h.display, "_NET_WM_ICON", False);
        // This comes after SDL_SetWindowIcon because SDL writes the same property on X11, and the
        // later write wins. The length counts items, not bytes.
        XChangeProperty(h.display, h.window, netWmIconAtom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
        XFlush(h.display);
    }
}

}  // namespace sdl
}  // namespace kit
