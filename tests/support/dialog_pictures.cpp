// The message box drawn off screen and read back (see dialog_pictures.h).
#include "dialog_pictures.h"

#include <cairo.h>

#include <cstddef>

namespace dialogpic {

const char* const kQuestion = "Функция main() не завершена. Программа все еще работает. Прервать?    ";

Words copyOut(const void* data, int stride, int width, int height) {
    // Pixel (x, y) lands at y * width + x with no row padding: in a picture 10 wide, (3, 2) is
    // word 23.
    Words w{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes, so the row is found on a byte pointer before it is read as
        // words.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(data) +
                                                                 static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) w.pixels[static_cast<std::size_t>(y * width + x)] = row[x] & 0xFFFFFFu;
    }
    return w;
}

Words render(const kit::dialog::Layout& l, kit::dialog::Button focused, kit::dialog::Button pressed) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, l.width, l.height);
    cairo_t* cr = cairo_create(s);
    kit::dialog::draw(cr, l, focused, pressed);
    cairo_destroy(cr);
    // Cairo may still hold drawing back; the flush completes it before the pixels are read
    // directly.
    cairo_surface_flush(s);
    // Copied while the surface lives, since the data pointer dies with it.
    const Words w = copyOut(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), l.width, l.height);
    cairo_surface_destroy(s);
    return w;
}

}  // namespace dialogpic
