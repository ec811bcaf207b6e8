// The picture scaled to a window's size (see picture_scaler.h). Window
// thread; takes the kit's Cairo lock. Depends on Cairo and picture_fit.h.
#include "picture_scaler.h"

#include <mutex>

#include "canvas_surface.h"

namespace kit {

PictureScaler::~PictureScaler() {
    if (!target_) return;
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_surface_destroy(target_);
}

const void* PictureScaler::compose(const void* pixels, int stride, int pictureWidth, int pictureHeight,
                                   int clientWidth, int clientHeight) {
    const PictureFit fit = fitPicture(pictureWidth, pictureHeight, clientWidth, clientHeight);
    if (fit.empty()) return nullptr;
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    if (!target_ || width_ != clientWidth || height_ != clientHeight) {
        if (target_) cairo_surface_destroy(target_);
        target_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, clientWidth, clientHeight);
        if (cairo_surface_status(target_) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(target_);
            target_ = nullptr;
            return nullptr;
        }
        width_ = clientWidth;
        height_ = clientHeight;
        stride_ = cairo_image_surface_get_stride(target_);
    }
    draw(target_, fit, pixels, stride, pictureWidth, pictureHeight, clientWidth, clientHeight);
    return cairo_image_surface_get_data(target_);
}

bool PictureScaler::composeInto(void* target, int targetStride, const void* pixels, int stride, int pictureWidth,
                                int pictureHeight, int clientWidth, int clientHeight) {
    const PictureFit fit = fitPicture(pictureWidth, pictureHeight, clientWidth, clientHeight);
    if (fit.empty() || !target) return false;
    std::lock_guard<std::mutex> cairoGuard(sdl::cairoLock());
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(target),
                                                                   CAIRO_FORMAT_RGB24, clientWidth, clientHeight,
                                                                   targetStride);
    const bool usable = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    if (usable) draw(surface, fit, pixels, stride, pictureWidth, pictureHeight, clientWidth, clientHeight);
    cairo_surface_destroy(surface);
    return usable;
}

void PictureScaler::draw(cairo_surface_t* target, const PictureFit& fit, const void* pixels, int stride,
                         int pictureWidth, int pictureHeight, int clientWidth, int clientHeight) {
    // Cairo only reads the picture; the cast serves its C interface.
    cairo_surface_t* picture = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(const_cast<void*>(pixels)), CAIRO_FORMAT_RGB24, pictureWidth, pictureHeight,
        stride);
    cairo_t* cr = cairo_create(target);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // The border: only where the picture does not go.
    cairo_set_source_rgb(cr, ((kBorderColour >> 16) & 0xFF) / 255.0, ((kBorderColour >> 8) & 0xFF) / 255.0,
                         (kBorderColour & 0xFF) / 255.0);
    cairo_rectangle(cr, 0, 0, clientWidth, clientHeight);
    cairo_rectangle(cr, fit.x + fit.width, fit.y, -fit.width, fit.height);  // the other way round: a hole
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
    // The picture, scaled into its place. At a whole ratio k the device
    // pixel j samples the picture at (j + 1/2) / k, inside program pixel
    // j / k: exact k x k blocks.
    cairo_rectangle(cr, fit.x, fit.y, fit.width, fit.height);
    cairo_clip(cr);
    cairo_translate(cr, fit.x, fit.y);
    cairo_scale(cr, static_cast<double>(fit.width) / pictureWidth, static_cast<double>(fit.height) / pictureHeight);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_pattern_set_filter(source, fit.wholeRatio ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    // The picture's edge pixels go on to the edge of its place, not into
    // the border's colour.
    cairo_pattern_set_extend(source, CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(picture);
    cairo_surface_flush(target);
}

}  // namespace kit
