// Painting through the default colormap of a palette screen (see
// x11_palette.h). Window thread only. Depends on Xlib.
#include "x11_palette.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "x11_window.h"

namespace kit {
namespace x11 {
namespace {

// Beyond this many colours the cache starts afresh, so that a program
// with ever new colours cannot make it grow without end.
constexpr std::size_t kCachedColours = 1 << 16;

Display* asDisplay(void* p) { return static_cast<Display*>(p); }

// A channel of an XColor (16 bits) as 8 bits, rounded.
std::uint32_t eightBits(unsigned short value) { return (static_cast<std::uint32_t>(value) * 255 + 32767) / 65535; }

// The X window's attributes when its visual has a colour palette this
// painter handles; nothing otherwise, or when the window is gone.
std::optional<XWindowAttributes> paletteAttributes(const Handle& h) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(h.display, h.window, &attributes) ||
        !isPaletteVisual(attributes.visual->c_class, attributes.depth))
        return std::nullopt;
    return attributes;
}

}  // namespace

// At most 8 bits because the painter keeps one byte per pixel. Direct and true colour visuals are
// refused at any depth.
bool isPaletteVisual(int visualClass, int depth) {
    return depth <= 8 && (visualClass == PseudoColor || visualClass == StaticColor || visualClass == GrayScale ||
                          visualClass == StaticGray);
}

bool hasColourPalette(SDL_Window* window) {
    const Handle h = handleOf(window);
    return h && paletteAttributes(h);
}

// open sets display_ only once nothing can fail any more, so a painter that never opened has
// nothing to free. The server counts each successful XAllocColor, so a cell listed twice in
// allocated_ is rightly freed twice.
PalettePainter::~PalettePainter() {
    if (!display_) return;
    Display* d = asDisplay(display_);
    if (!allocated_.empty()) XFreeColors(d, colormap_, allocated_.data(), static_cast<int>(allocated_.size()), 0);
    if (gc_) XFreeGC(d, static_cast<GC>(gc_));
    XFlush(d);
}

bool PalettePainter::open(SDL_Window* window, int width, int height, std::string& error) {
    const Handle h = handleOf(window);
    if (!h) {
        error = "the window is not an X window";
        return false;
    }
    Display* d = h.display;
    const ::Window xwindow = h.window;
    const std::optional<XWindowAttributes> found = paletteAttributes(h);
    if (!found) {
        error = "the window has no colour palette the kit can paint through";
        return false;
    }
    const XWindowAttributes& attributes = *found;
    Colormap colormap = attributes.colormap;
    if (attributes.visual == DefaultVisualOfScreen(attributes.screen)) {
        // A window with the default visual is moved to the screen's default colormap; one with
        // another visual keeps its own, since the default one would not match it.
        colormap = DefaultColormapOfScreen(attributes.screen);
        if (attributes.colormap != colormap) XSetWindowColormap(d, xwindow, colormap);
    }
    GC gc = XCreateGC(d, xwindow, 0, nullptr);
    if (!gc) {
        error = "no graphics context for the window";
        return false;
    }
    display_ = d;
    window_ = xwindow;
    colormap_ = colormap;
    visual_ = attributes.visual;
    gc_ = gc;
    depth_ = attributes.depth;
    width_ = width;
    height_ = height;
    indices_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return true;
}

// Compares squared distances over red, green and blue; the largest, 3 * 255 * 255 = 195075, fits
// an int easily. On a tie the lower cell wins: 0x101010 is 768 away from both 0x000000 and
// 0x202020. An empty palette gives cell 0.
unsigned long PalettePainter::nearestCell(std::uint32_t rgb) const {
    const int r = static_cast<int>(rgb >> 16 & 0xFF);
    const int g = static_cast<int>(rgb >> 8 & 0xFF);
    const int b = static_cast<int>(rgb & 0xFF);
    unsigned long best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t cell = 0; cell < palette_.size(); ++cell) {
        const int dr = static_cast<int>(palette_[cell] >> 16 & 0xFF) - r;
        const int dg = static_cast<int>(palette_[cell] >> 8 & 0xFF) - g;
        const int db = static_cast<int>(palette_[cell] & 0xFF) - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = cell;
        }
    }
    return best;
}

void PalettePainter::readPalette() {
    const int entries = static_cast<Visual*>(visual_)->map_entries;
    std::vector<XColor> all(static_cast<std::size_t>(entries));
    // XQueryColors looks up the cell named in each `pixel`, so these are filled in first; palette_
    // can then be indexed by cell number.
    for (int i = 0; i < entries; ++i) all[static_cast<std::size_t>(i)].pixel = static_cast<unsigned long>(i);
    XQueryColors(asDisplay(display_), colormap_, all.data(), entries);
    palette_.clear();
    for (const XColor& c : all) palette_.push_back(eightBits(c.red) << 16 | eightBits(c.green) << 8 | eightBits(c.blue));
}

// Turns the picture into cell numbers in indices_. With `fresh` it also counts the pixels of each
// colour that still needs a cell; with null it only writes. recent_ is a small cache in front of
// the slower map cells_.
void PalettePainter::mapPixels(const void* pixels, int stride, std::unordered_map<std::uint32_t, int>* fresh) {
    for (int y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(pixels) +
                                                                 static_cast<std::ptrdiff_t>(y) * stride);
        std::uint8_t* out = indices_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t colour = row[x] & 0xFFFFFFu;
            // The product wraps at 32 bits and its top 12 bits choose the slot, 0 to 4095: colour
            // 1 goes to slot 2531. Colours sharing a slot replace each other, hence the comparison
            // with recent.colour.
            Recent& recent = recent_[(colour * 2654435761u) >> 20];
            if (recent.colour != colour) {
                const auto known = cells_.find(colour);
                if (known == cells_.end()) {
                    if (fresh) ++(*fresh)[colour];
                    // A placeholder: the colour is now in `fresh`, and paint maps the picture
                    // again once allocate has found it a cell.
                    out[x] = 0;
                    continue;
                }
                recent.colour = colour;
                recent.cell = known->second;
            }
            // A colour shown by a nearest cell is counted again in later pictures, so that it can
            // get a cell of its own once it covers enough pixels. When the colormap is full that
            // is pointless and stops.
            if (fresh && !recent.cell.exact && !full_) ++(*fresh)[colour];
            out[x] = static_cast<std::uint8_t>(recent.cell.pixel);
        }
    }
}

// The most frequent colours come first, so they get the free cells before these run out. Every
// colour in `fresh` leaves with an entry in cells_, exact or nearest.
void PalettePainter::allocate(const std::unordered_map<std::uint32_t, int>& fresh, int enough) {
    std::vector<std::pair<int, std::uint32_t>> byCount;
    for (const auto& [colour, count] : fresh) byCount.emplace_back(count, colour);
    std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (cells_.size() + byCount.size() > kCachedColours) {
        cells_.clear();
        std::fill(recent_.begin(), recent_.end(), Recent{});
    }
    Display* d = asDisplay(display_);
    bool paletteRead = false;
    for (const auto& [count, colour] : byCount) {
        if (count >= enough && !full_) {
            XColor wanted{};
            // 257 spreads 8 bits over the 16 of an XColor: 0xFF becomes 0xFFFF and 0x80 becomes
            // 0x8080.
            wanted.red = static_cast<unsigned short>((colour >> 16 & 0xFF) * 257);
            wanted.green = static_cast<unsigned short>((colour >> 8 & 0xFF) * 257);
            wanted.blue = static_cast<unsigned short>((colour & 0xFF) * 257);
            wanted.flags = DoRed | DoGreen | DoBlue;
            if (XAllocColor(d, colormap_, &wanted)) {
                allocated_.push_back(wanted.pixel);
                cells_[colour] = Cell{wanted.pixel, true};
                // The slot may still hold this colour's earlier nearest cell; emptied, it makes
                // the next mapping look in cells_.
                recent_[(colour * 2654435761u) >> 20] = Recent{};
                paletteRead = false;  // the colormap changed
                continue;
            }
            // One refusal ends the asking for this painter's lifetime, which spares a round trip
            // to the server for each further colour.
            full_ = true;
        }
        if (cells_.count(colour)) continue;  // a nearest cell, found before
        // Read only when a nearest cell is needed, and again only after an allocation, so a run of
        // rare colours shares one query.
        if (!paletteRead) {
            readPalette();
            paletteRead = true;
        }
        cells_[colour] = Cell{nearestCell(colour), false};
    }
}

// The first mapping finds the colours without a final cell; only when there are some does allocate
// run and the picture get mapped a second time. A picture of known colours costs one pass.
bool PalettePainter::paint(const void* pixels, int stride, std::string& error) {
    if (!display_) {
        error = "the window has no painter";
        return false;
    }
    std::unordered_map<std::uint32_t, int> fresh;
    mapPixels(pixels, stride, &fresh);
    if (!fresh.empty()) {
        // A colour needs about a thousandth of the window to get its own cell: 307 pixels at 640 x
        // 480. Below 1000 pixels the division gives 0, and the minimum of 1 applies.
        allocate(fresh, std::max(1, width_ * height_ / 1000));
        mapPixels(pixels, stride, nullptr);
    }
    Display* d = asDisplay(display_);
    // The image borrows indices_ instead of copying it. Padding to 8 bits and width_ bytes a row
    // match the gapless rows mapPixels writes.
    XImage* image = XCreateImage(d, static_cast<Visual*>(visual_), static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(indices_.data()), static_cast<unsigned>(width_),
                                 static_cast<unsigned>(height_), 8, width_);
    // A screen of fewer than 8 bits may pack several pixels into a byte, which the one-byte
    // indices do not fit.
    if (!image || image->bits_per_pixel != 8) {
        if (image) {
            // XDestroyImage frees the data it points to, and this memory belongs to indices_.
            image->data = nullptr;
            XDestroyImage(image);
        }
        error = "the window's pixels are not bytes";
        return false;
    }
    XPutImage(d, window_, static_cast<GC>(gc_), image, 0, 0, 0, 0, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_));
    image->data = nullptr;  // the painter's own buffer
    XDestroyImage(image);
    XFlush(d);
    return true;
}

}  // namespace x11
}  // namespace kit
