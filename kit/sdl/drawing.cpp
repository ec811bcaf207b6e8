// The drawing operations of the Linux backend: a Cairo image surface is the
// drawing surface; fontconfig finds the fonts. Every function here runs with
// the core's drawing lock held.
// Depends on Cairo, FreeType and fontconfig (through cairo-ft).
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "../dib_copy.h"
#include "../platform.h"
#include "../text_encoding.h"
#include "canvas_surface.h"

namespace kit {
namespace sdl {

std::mutex& cairoLock() {
    static std::mutex lock;
    return lock;
}

CanvasSurface& canvasSurface() {
    // Never destroyed: the window thread paints from it until the process
    // ends, also while exit() runs the destructors of static objects.
    static CanvasSurface* const theCanvas = new CanvasSurface;
    return *theCanvas;
}

bool createCanvasSurface(int width, int height, std::string& error) {
    std::lock_guard<std::mutex> cairoGuard(cairoLock());
    CanvasSurface& s = canvasSurface();
    s.width = width;
    s.height = height;
    s.surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(s.surface) != CAIRO_STATUS_SUCCESS) {
        error = "cannot allocate the drawing surface";
        return false;
    }
    s.cr = cairo_create(s.surface);
    cairo_set_source_rgb(s.cr, 0, 0, 0);
    cairo_paint(s.cr);
    s.display.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    return true;
}

}  // namespace sdl

namespace {

sdl::CanvasSurface& canvas() { return sdl::canvasSurface(); }

// The font key for the size cache.
using FontKey = std::tuple<std::string, bool, bool>;

// Font metrics at an em size of 1: the character cell (ascent + descent) and
// the average character width.
struct UnitMetrics {
    double cell;
    double averageWidth;
};

cairo_font_slant_t slantOf(const Font& font) {
    return font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL;
}

cairo_font_weight_t weightOf(const Font& font) {
    return font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
}

// Keeps glyph positions and font extents exact rather than pixel-rounded.
void useUnhintedMetrics(cairo_t* cr) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

UnitMetrics unitMetrics(cairo_t* cr, const Font& font) {
    static std::map<FontKey, UnitMetrics> cache;
    const FontKey key{font.family, font.italic, font.weight >= 600};
    const auto found = cache.find(key);
    if (found != cache.end()) return found->second;

    // Measured at a large size without hinted metrics, which would round
    // the extents to whole pixels.
    constexpr double kProbeSize = 1000.0;
    cairo_save(cr);
    useUnhintedMetrics(cr);
    cairo_select_font_face(cr, font.family.c_str(), slantOf(font), weightOf(font));
    cairo_set_font_size(cr, kProbeSize);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    UnitMetrics metrics{(extents.ascent + extents.descent) / kProbeSize, 0.0};

    // The average character width of the font's OS/2 table, in em units.
    cairo_scaled_font_t* scaled = cairo_get_scaled_font(cr);
    if (cairo_scaled_font_get_type(scaled) == CAIRO_FONT_TYPE_FT) {
        if (FT_Face face = cairo_ft_scaled_font_lock_face(scaled)) {
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            if (os2 && face->units_per_EM > 0 && os2->xAvgCharWidth > 0)
                metrics.averageWidth = static_cast<double>(os2->xAvgCharWidth) / face->units_per_EM;
            cairo_ft_scaled_font_unlock_face(scaled);
        }
    }
    if (metrics.averageWidth <= 0) {
        cairo_text_extents_t x;
        cairo_text_extents(cr, "x", &x);
        metrics.averageWidth = x.x_advance > 0 ? x.x_advance / kProbeSize : 0.5;
    }
    cairo_restore(cr);
    if (metrics.cell <= 0) metrics.cell = 1.0;
    cache.emplace(key, metrics);
    return metrics;
}

void setSourceColor(cairo_t* cr, KitColor color) {
    cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         ((color >> 16) & 0xFF) / 255.0);
}

}  // namespace

namespace platform {

void clear(KitColor fill) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_t* cr = canvas().cr;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    setSourceColor(cr, fill);
    cairo_paint(cr);
    cairo_restore(cr);
}

void line(int x0, int y0, int x1, int y1, const Pen& pen) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_t* cr = canvas().cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setSourceColor(cr, pen.color);
    // Pixel (x, y) is the unit square whose centre is (x + 0.5, y + 0.5).
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void ellipse(int x0, int y0, int x1, int y1, const Pen& pen, KitColor fill) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    const double rx = std::abs(x1 - x0) / 2.0;
    const double ry = std::abs(y1 - y0) / 2.0;
    if (rx <= 0 || ry <= 0) return;
    cairo_t* cr = canvas().cr;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_translate(cr, (x0 + x1) / 2.0 + 0.5, (y0 + y1) / 2.0 + 0.5);
    cairo_scale(cr, rx, ry);
    cairo_new_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * 3.141592653589793);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    if (fill != kitTransparent) {
        setSourceColor(cr, fill);
        cairo_fill_preserve(cr);
    }
    if (pen.color != kitTransparent) {
        setSourceColor(cr, pen.color);
        cairo_set_line_width(cr, pen.width);
        cairo_stroke_preserve(cr);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

void text(int x, int y, const std::string& cp1251Text, const Font& cp1251Font, KitColor color) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    // Cairo and fontconfig take UTF-8.
    const std::string utf8Text = windows1251ToUtf8(cp1251Text);
    Font font = cp1251Font;
    font.family = windows1251ToUtf8(cp1251Font.family);
    cairo_t* cr = canvas().cr;
    cairo_save(cr);
    const UnitMetrics unit = unitMetrics(cr, font);
    useUnhintedMetrics(cr);
    cairo_select_font_face(cr, font.family.c_str(), slantOf(font), weightOf(font));
    // The character cell (ascent + descent) is the asked height; the
    // average character width is the asked width.
    const double em = font.height / unit.cell;
    const double horizontal = font.width > 0 ? font.width / unit.averageWidth : em;
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, horizontal, em);
    cairo_set_font_matrix(cr, &matrix);
    cairo_font_extents_t extents;
    cairo_font_extents(cr, &extents);
    setSourceColor(cr, color);
    const double baseline = y + extents.ascent;
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, utf8Text.c_str());
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        // A failed context stays failed: report it and start a fresh one on
        // the same surface so that later drawing works.
        core::reportFailure(std::string("The text cannot be drawn: ") + cairo_status_to_string(cairo_status(cr)));
        cairo_destroy(cr);
        canvas().cr = cairo_create(canvas().surface);
        return;
    }
    if (font.underline || font.strikeout) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, utf8Text.c_str(), &te);
        const double thickness = std::max(1.0, font.height / 20.0);
        cairo_set_line_width(cr, thickness);
        if (font.underline) {
            cairo_move_to(cr, x, baseline + thickness * 1.5);
            cairo_rel_line_to(cr, te.x_advance, 0);
        }
        if (font.strikeout) {
            cairo_move_to(cr, x, baseline - extents.ascent / 3.0);
            cairo_rel_line_to(cr, te.x_advance, 0);
        }
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

KitColor pixel(int x, int y) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    if (x < 0 || y < 0 || x >= canvas().width || y >= canvas().height) return kitTransparent;
    cairo_surface_flush(canvas().surface);
    const unsigned char* data = cairo_image_surface_get_data(canvas().surface);
    const int stride = cairo_image_surface_get_stride(canvas().surface);
    std::uint32_t word;
    std::memcpy(&word, data + static_cast<std::ptrdiff_t>(y) * stride + 4 * x, 4);
    // xRGB word to 0x00BBGGRR.
    return ((word >> 16) & 0xFF) | (word & 0xFF00) | ((word & 0xFF) << 16);
}

void putPixels(const DibCopyPlan& plan) {
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_surface_flush(canvas().surface);
    unsigned char* data = cairo_image_surface_get_data(canvas().surface);
    const int surfaceStride = cairo_image_surface_get_stride(canvas().surface);
    const long long columns = plan.columnEnd() - plan.columnBegin();
    for (long long r = plan.rowBegin(); r < plan.rowEnd(); ++r) {
        const std::uint8_t* p = plan.sourcePixels(r);
        auto* o = reinterpret_cast<std::uint32_t*>(data + plan.surfaceRow(r) * surfaceStride) + plan.surfaceColumn();
        // Blue, green, red bytes to an xRGB word.
        for (long long c = 0; c < columns; ++c) {
            *o++ = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                   (static_cast<std::uint32_t>(p[2]) << 16);
            p += plan.bytesPerPixel();
        }
    }
    cairo_surface_mark_dirty(canvas().surface);
}

void copySurfaceToDisplay() {
    const unsigned char* data;
    int stride;
    {
        // Released before the display buffer's lock is taken: painting
        // takes the two the other way round.
        std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
        cairo_surface_flush(canvas().surface);
        data = cairo_image_surface_get_data(canvas().surface);
        stride = cairo_image_surface_get_stride(canvas().surface);
    }
    std::lock_guard<std::mutex> guard(canvas().displayMutex);
    for (int row = 0; row < canvas().height; ++row)
        std::memcpy(&canvas().display[static_cast<std::size_t>(row) * canvas().width],
                    data + static_cast<std::ptrdiff_t>(row) * stride, static_cast<std::size_t>(canvas().width) * 4);
}

void copyDisplay(std::uint32_t* pixels) {
    std::lock_guard<std::mutex> guard(canvas().displayMutex);
    std::memcpy(pixels, canvas().display.data(), canvas().display.size() * sizeof pixels[0]);
}

}  // namespace platform
}  // namespace kit
