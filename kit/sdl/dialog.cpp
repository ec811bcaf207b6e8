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
constexpr int kIconSize = 32;
constexpr int kIconGap = 12;  // between the icon and the text
constexpr double kFullTurn = 6.283185307179586;

struct Colour {
    double r, g, b;
};
constexpr Colour kBackground{0xF0 / 255.0, 0xF0 / 255.0, 0xF0 / 255.0};
constexpr Colour kTextColour{0, 0, 0};
constexpr Colour kButtonFace{0xE1 / 255.0, 0xE1 / 255.0, 0xE1 / 255.0};
constexpr Colour kButtonPressed{0xCC / 255.0, 0xE4 / 255.0, 0xF7 / 255.0};
constexpr Colour kButtonBorder{0xAD / 255.0, 0xAD / 255.0, 0xAD / 255.0};
constexpr Colour kDefaultOutline{0x00 / 255.0, 0x78 / 255.0, 0xD7 / 255.0};
constexpr Colour kQuestionBlue{0x1F / 255.0, 0x5F / 255.0, 0xBF / 255.0};
constexpr Colour kErrorRed{0xD8 / 255.0, 0x1E / 255.0, 0x1E / 255.0};
constexpr Colour kIconMark{1, 1, 1};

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

void drawButton(cairo_t* cr, const Rect& r, const char* label, bool pressed, bool focused) {
    setColour(cr, pressed ? kButtonPressed : kButtonFace);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    setColour(cr, focused ? kDefaultOutline : kButtonBorder);
    cairo_rectangle(cr, r.x + 0.5, r.y + 0.5, r.width - 1, r.height - 1);
    cairo_stroke(cr);
    if (focused) {
        // The default-button outline: a second ring inside the first.
        cairo_rectangle(cr, r.x + 1.5, r.y + 1.5, r.width - 3, r.height - 3);
        cairo_stroke(cr);
        // The focus rectangle: a dotted ring, one pixel on, one off.
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const double dots[] = {1.0, 1.0};
        cairo_set_dash(cr, dots, 2, 0);
        setColour(cr, kTextColour);
        cairo_rectangle(cr, r.x + 3.5, r.y + 3.5, r.width - 7, r.height - 7);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double w = advance(cr, label);
    setColour(cr, kTextColour);
    cairo_move_to(cr, std::floor(r.x + (r.width - w) / 2),
                  std::floor(r.y + (r.height - (fe.ascent + fe.descent)) / 2 + fe.ascent));
    cairo_show_text(cr, label);
}

// The icon in its square: a blue disc with a white question mark, or a red
// disc with a white cross.
void drawIcon(cairo_t* cr, const Rect& r, Icon icon) {
    cairo_save(cr);
    const double cx = r.x + r.width / 2.0;
    const double cy = r.y + r.height / 2.0;
    const double radius = r.width / 2.0 - 1;
    setColour(cr, icon == Icon::question ? kQuestionBlue : kErrorRed);
    cairo_arc(cr, cx, cy, radius, 0, kFullTurn);
    cairo_fill(cr);
    setColour(cr, kIconMark);
    if (icon == Icon::question) {
        cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, r.height * 0.72);
        cairo_text_extents_t e;
        cairo_text_extents(cr, "?", &e);
        cairo_move_to(cr, cx - e.x_bearing - e.width / 2, cy - e.y_bearing - e.height / 2);
        cairo_show_text(cr, "?");
    } else {
        const double arm = radius * 0.42;
        cairo_set_line_width(cr, 3.5);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, cx - arm, cy - arm);
        cairo_line_to(cr, cx + arm, cy + arm);
        cairo_move_to(cr, cx + arm, cy - arm);
        cairo_line_to(cr, cx - arm, cy + arm);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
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
    l.icon = withCancel ? Icon::question : Icon::error;
    l.iconArea = Rect{kPadding, kPadding, kIconSize, kIconSize};
    const int lineCount = static_cast<int>(l.lines.size());
    const int textHeight = l.lineHeight * lineCount;
    const int buttons = withCancel ? 2 * kButtonWidth + kButtonGap : kButtonWidth;
    const int textWidth = static_cast<int>(std::ceil(widest));
    l.textX = kPadding + kIconSize + kIconGap;
    l.width = std::max({kMinWidth, l.textX + textWidth + kPadding, buttons + 2 * kPadding});
    // Text shorter than the icon stands centred beside it.
    l.textTop = kPadding + std::max(0, (kIconSize - textHeight) / 2);
    const int contentBottom = std::max(l.textTop + textHeight, l.iconArea.y + l.iconArea.height);
    const int buttonTop = contentBottom + kPadding;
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

Button nextFocus(const Layout& layout, Button focused) {
    if (!layout.hasCancel) return Button::ok;
    return focused == Button::ok ? Button::cancel : Button::ok;
}

void draw(cairo_t* cr, const Layout& layout, Button focused, Button pressed) {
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
    drawIcon(cr, layout.iconArea, layout.icon);
    drawButton(cr, layout.ok, "OK", pressed == Button::ok, focused == Button::ok);
    if (layout.hasCancel)
        drawButton(cr, layout.cancel, "Cancel", pressed == Button::cancel, focused == Button::cancel);
    cairo_restore(cr);
}

}  // namespace dialog
}  // namespace kit
