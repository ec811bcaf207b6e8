// Makes the picture a window shows at any size from the program's picture:
// the fit of picture_fit.h on a plain border, each program pixel an exact
// block at whole ratios (nearest neighbour) and smooth (bilinear) at any
// other. Cairo draws it into a buffer of the window's size, which the
// window painter then shows pixel for pixel.
//
// One scaler belongs to one thread (the window thread); it takes the kit's
// Cairo lock around its Cairo calls.
// Depends on Cairo and picture_fit.h.
#pragma once

#include <cairo.h>

#include <cstdint>

#include "picture_fit.h"

namespace kit {

// The colour of the border round a fitted picture (xRGB): black, as the
// canvas starts.
constexpr std::uint32_t kBorderColour = 0x000000;

class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // Draws the pictureWidth x pictureHeight picture (xRGB words, `stride`
    // bytes a row) fitted into a clientWidth x clientHeight window and
    // returns the window's picture (xRGB words, stride() bytes a row),
    // valid until the next call; null when the sizes are not positive or
    // the buffer cannot be had.
    const void* compose(const void* pixels, int stride, int pictureWidth, int pictureHeight, int clientWidth,
                        int clientHeight);

    // The same picture drawn into `target` instead (clientWidth x
    // clientHeight xRGB words, `targetStride` bytes a row, every pixel
    // written): a buffer the window is shown from, so that no copy of the
    // window's picture is made. False when the sizes are not positive or
    // Cairo cannot draw into the buffer.
    bool composeInto(void* target, int targetStride, const void* pixels, int stride, int pictureWidth,
                     int pictureHeight, int clientWidth, int clientHeight);

    int stride() const { return stride_; }

private:
    // Draws the fitted picture into `target` (the window's size); the
    // caller holds the kit's Cairo lock.
    static void draw(cairo_surface_t* target, const PictureFit& fit, const void* pixels, int stride,
                     int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

    cairo_surface_t* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int stride_ = 0;
};

}  // namespace kit
