// The kit's message box laid out and drawn (see dialog.h): pure apart from
// Cairo; any thread that holds the kit's Cairo lock while drawing.
// Depends on Cairo.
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

// A size of the box at the scale, in whole pixels.
int scaled(int units, double scale) { return static_cast<int>(std::lround(units * scale)); }

// The width of a line at the scale: whole pixels, at least one, so that
// outlines and the dotted focus ring stay crisp.
int lineUnit(double scale) { return std::max(1, static_cast<int>(std::lround(scale))); }

// Same font and metrics for measuring and drawing.
void selectFont(cairo_t* cr, double scale) {
    cairo_select_font_face(cr, kFontFamily, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize * scale);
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

void drawButton(cairo_t* cr, const Rect& r, const char* label, bool pressed, bool focused, double scale) {
    setColour(cr, pressed ? kButtonPressed : kButtonFace);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    cairo_fill(cr);
    // Rings u pixels wide, the n-th one u n pixels in: each stroke lies on
    // whole pixels.
    const double u = lineUnit(scale);
    auto ring = [&](double n) {
        cairo_rectangle(cr, r.x + u * (n + 0.5), r.y + u * (n + 0.5), r.width - u * (2 * n + 1),
                        r.height - u * (2 * n + 1));
        cairo_stroke(cr);
    };
    cairo_set_line_width(cr, u);
    setColour(cr, focused ? kDefaultOutline : kButtonBorder);
    ring(0);
    if (focused) {
        // The default-button outline: a second ring inside the first.
        ring(1);
        // The focus rectangle: a dotted ring, one line width on, one off.
        cairo_save(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        const double dots[] = {u, u};
        cairo_set_dash(cr, dots, 2, 0);
        setColour(cr, kTextColour);
        ring(3);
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
void drawIcon(cairo_t* cr, const Rect& r, Icon icon, double scale) {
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
        cairo_set_line_width(cr, 3.5 * scale);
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

Layout layOut(const std::string& text, bool withCancel, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    selectFont(cr, scale);
    Layout l;
    l.scale = scale;
    const int padding = scaled(kPadding, scale);
    const int buttonWidth = scaled(kButtonWidth, scale);
    const int buttonHeight = scaled(kButtonHeight, scale);
    const int buttonGap = scaled(kButtonGap, scale);
    const int iconSize = scaled(kIconSize, scale);
    l.lines = wrap(cr, text, kMaxTextWidth * scale);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    l.lineHeight = static_cast<int>(std::ceil(fe.height));
    double widest = 0;
    for (const std::string& line : l.lines) widest = std::max(widest, advance(cr, line));
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);

    l.hasCancel = withCancel;
    l.icon = withCancel ? Icon::question : Icon::error;
    l.iconArea = Rect{padding, padding, iconSize, iconSize};
    const int lineCount = static_cast<int>(l.lines.size());
    const int textHeight = l.lineHeight * lineCount;
    const int buttons = withCancel ? 2 * buttonWidth + buttonGap : buttonWidth;
    const int textWidth = static_cast<int>(std::ceil(widest));
    l.textX = padding + iconSize + scaled(kIconGap, scale);
    l.width = std::max({scaled(kMinWidth, scale), l.textX + textWidth + padding, buttons + 2 * padding});
    // Text shorter than the icon stands centred beside it.
    l.textTop = padding + std::max(0, (iconSize - textHeight) / 2);
    const int contentBottom = std::max(l.textTop + textHeight, l.iconArea.y + l.iconArea.height);
    const int buttonTop = contentBottom + padding;
    l.height = buttonTop + buttonHeight + padding - scaled(4, scale);
    const int right = l.width - padding;
    if (withCancel) {
        l.cancel = Rect{right - buttonWidth, buttonTop, buttonWidth, buttonHeight};
        l.ok = Rect{l.cancel.x - buttonGap - buttonWidth, buttonTop, buttonWidth, buttonHeight};
    } else {
        l.ok = Rect{right - buttonWidth, buttonTop, buttonWidth, buttonHeight};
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
    selectFont(cr, layout.scale);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    setColour(cr, kTextColour);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        cairo_move_to(cr, layout.textX,
                      layout.textTop + layout.lineHeight * static_cast<int>(i) + std::round(fe.ascent));
        cairo_show_text(cr, layout.lines[i].c_str());
    }
    drawIcon(cr, layout.iconArea, layout.icon, layout.scale);
    drawButton(cr, layout.ok, "OK", pressed == Button::ok, focused == Button::ok, layout.scale);
    if (layout.hasCancel)
        drawButton(cr, layout.cancel, "Cancel", pressed == Button::cancel, focused == Button::cancel,
                   layout.scale);
    cairo_restore(cr);
}

}  // namespace dialog
}  // namespace kit
