#include "dialog.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace dialog {
namespace {

constexpr int kPadding = 18;
constexpr int kMaxTextWidth = 480;
constexpr int kMinWidth = 240;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0};
constexpr Colour kTextColour{0, 0, 0};
constexpr Colour kButtonFace{0xE1 / 255.0, 0xE1 / 255.0, 0xE1 / 255.0};
constexpr Colour kButtonPressed{0xCC / 255.0, 0xE4 / 255.0, 0xF7 / 255.0};
constexpr Colour kButtonBorder{0xAD / 255.0, 0xAD / 255.0, 0xAD / 255.0};
constexpr Colour kDefaultOutline{0x00 / 255.0, 0x78 / 255.0, 0xD7 / 255.0};

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Same font and metrics for measuring and drawing.
void selectFont(cairo_t* cr) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

double advance(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Greedy word wrap at spaces; a word longer than the limit stands alone.
std::vector<std::string> wrap(cairo_t* cr, const std::string& text, double limit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string paragraph =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Words between single spaces (empty ones where spaces repeat), so
        // that joining the lines with spaces gives the text back.
        std::string line;
        bool first = true;
        std::size_t i = 0;
        for (;;) {
            std::size_t next = paragraph.find(' ', i);
            if (next == std::string::npos) next = paragraph.size();
            const std::string word = paragraph.substr(i, next - i);
            const std::string candidate = first ? word : line + " " + word;
            if (!first && !line.empty() && advance(cr, candidate) > limit) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            first = false;
            if (next >= paragraph.size()) break;
            i = next + 1;
        }
        lines.push_back(line);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

void drawButton(cairo_t* cr, const Rect& r, const char* label, bool pressed, bool isDefault) {
    setColour(cr, pressed ? kButtonPressed : kButtonFace);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    setColour(cr, isDefault ? kDefaultOutline : kButtonBorder);
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
    cairo_stroke(cr);
    if (isDefault) {
        // The default-button outline: a second ring inside the first.
        cairo_rectangle(cr, r.x + 1.5, r.y + 1.5, r.width - 3, r.height - 3);
        cairo_stroke(cr);
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double w = advance(cr, label);
    setColour(cr, kTextColour);
    cairo_move_to(cr, std::floor(r.x + (r.width - w) / 2),
                  std::floor(r.y + (r.height - (fe.ascent + fe.descent)) / 2 + fe.ascent));
    cairo_show_text(cr, label);
}

}  // namespace

bool Rect::contains(int px, int py) const {
    return px >= x && py >= y && px < x + width && py < y + height;
}

Layout layOut(const std::string& text, bool withCancel) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    selectFont(cr);
    Layout l;
    l.lines = wrap(cr, text, kMaxTextWidth);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    l.lineHeight = static_cast<int>(std::ceil(fe.height));
    double widest = 0;
    for (const std::string& line : l.lines) widest = std::max(widest, advance(cr, line));
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    l.hasCancel = withCancel;
    const int buttons = withCancel ? 2 * kButtonWidth + kButtonGap : kButtonWidth;
    const int textWidth = static_cast<int>(std::ceil(widest));
    l.width = std::max({kMinWidth, textWidth + 2 * kPadding, buttons + 2 * kPadding});
    l.textX = kPadding;
    l.textTop = kPadding;
    const int textBottom = l.textTop + l.lineHeight * static_cast<int>(l.lines.size());
    const int buttonTop = textBottom + kPadding;
    l.height = buttonTop + kButtonHeight + kPadding - 4;
    const int right = l.width - kPadding;
    if (withCancel) {
        l.cancel = Rect{right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight};
        l.ok = Rect{l.cancel.x - kButtonGap - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight};
    } else {
        l.ok = Rect{right - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight};
    }
    return l;
}

Button buttonAt(const Layout& layout, int x, int y) {
    if (layout.ok.contains(x, y)) return Button::ok;
    if (layout.hasCancel && layout.cancel.contains(x, y)) return Button::cancel;
    return Button::none;
}

void draw(cairo_t* cr, const Layout& layout, Button pressed) {
    cairo_save(cr);
    setColour(cr, kBackground);
    cairo_paint(cr);
    selectFont(cr);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    setColour(cr, kTextColour);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        cairo_move_to(cr, layout.textX,
                      layout.textTop + layout.lineHeight * static_cast<int>(i) + std::round(fe.ascent));
        cairo_show_text(cr, layout.lines[i].c_str());
    }
    drawButton(cr, layout.ok, "OK", pressed == Button::ok, true);
    if (layout.hasCancel) drawButton(cr, layout.cancel, "Cancel", pressed == Button::cancel, false);
    cairo_restore(cr);
}

}  // namespace dialog
}  // namespace kit
