// The kit's own message box: its layout, its picture and what a point in it
// hits. Pure apart from Cairo (text measurement and drawing), so the same
// layout can be computed by whoever needs to know where the buttons are.
//
// Thread rules: any thread; drawing holds the kit's Cairo lock. Depends on
// Cairo.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "../plane.h"

namespace kit {
namespace dialog {

// The box's areas are rectangles of the kit's plane.
using Rect = PlaneRect;

enum class Button { none, ok, cancel };

// The picture at the box's left: a question mark for the close question, a
// cross for an error.
enum class Icon { question, error };

// Everything needed to draw the box and to hit-test it, in box pixels.
struct Layout {
    double scale = 1.0;    // device pixels per box unit: sizes, lines and text
    int width = 0;
    int height = 0;
    std::vector<std::string> lines;  // the text, wrapped at spaces
    Icon icon = Icon::error;
    Rect iconArea;         // the icon's square, left of the text
    int textX = 0;
    int textTop = 0;       // top of the first line
    int lineHeight = 0;
    Rect ok;
    Rect cancel;           // empty (width 0) when the box has OK alone
    bool hasCancel = false;
};

// The font the box writes in: the canvas's default family, found through
// fontconfig like the canvas's own text.
constexpr const char* kFontFamily = "Arial";
constexpr double kFontSize = 15.0;

// Lays out a box showing `text` (UTF-8) as a Windows message box does: the
// icon at the top left, the text beside it wrapped at spaces to at most
// 480 pixels a line, the buttons right-aligned along the bottom, OK first.
// A box with Cancel (`withCancel`) is the close question, with the
// question icon; a box with OK alone reports an error, with the error icon.
// At `scale` (the desktop's) every size is that many times larger, each
// rounded to whole pixels, and the text is laid out in a font that many
// times larger, so that the box is drawn crisp at the screen's density
// rather than stretched.
Layout layOut(const std::string& text, bool withCancel, double scale = 1.0);

// The button the focus moves to from `focused` with Tab (forward), Shift+Tab
// or an arrow key (either way): with OK and Cancel the other one, with OK
// alone OK.
Button nextFocus(const Layout& layout, Button focused);

// The button under box pixel (x, y), or Button::none.
Button buttonAt(const Layout& layout, int x, int y);

// Paints the whole box on `cr` (origin at the box's top-left corner) at the
// layout's scale: lines a whole number of pixels wide, text in the scaled
// font. The `focused` button carries the default-button outline (Enter
// presses it) and a dotted focus rectangle inside; `pressed` is drawn
// pushed in.
void draw(cairo_t* cr, const Layout& layout, Button focused, Button pressed);

}  // namespace dialog
}  // namespace kit
