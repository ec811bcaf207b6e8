// The picture's fit in a window and the pointer's way back (see
// picture_fit.h): pure integer arithmetic; any thread.
#include "picture_fit.h"

#include <algorithm>
#include <cmath>

namespace kit {
namespace {

// Division rounded toward minus infinity and plus infinity; b > 0.
long long floorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long ceilDiv(long long a, long long b) { return -floorDiv(-a, b); }

// The largest window side the kit opens, so that no product overflows.
constexpr double kLargestSide = 32767;

}  // namespace

PictureFit fitPicture(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight) {
    PictureFit fit;
    if (pictureWidth <= 0 || pictureHeight <= 0 || clientWidth <= 0 || clientHeight <= 0) return fit;
    const long long pw = pictureWidth, ph = pictureHeight, cw = clientWidth, ch = clientHeight;
    long long fw, fh;
    // cw / pw <= ch / ph, compared without division: the width limits.
    if (cw * ph <= ch * pw) {
        fw = cw;
        fh = std::max(1LL, cw * ph / pw);
    } else {
        fh = ch;
        fw = std::max(1LL, ch * pw / ph);
    }
    fit.width = static_cast<int>(fw);
    fit.height = static_cast<int>(fh);
    fit.x = static_cast<int>((cw - fw) / 2);
    fit.y = static_cast<int>((ch - fh) / 2);
    if (fw % pw == 0 && fh == fw / pw * ph) fit.wholeRatio = static_cast<int>(fw / pw);
    return fit;
}

PicturePoint pictureAt(const PictureFit& fit, int pictureWidth, int pictureHeight, int deviceX,
                       int deviceY) {
    PicturePoint p;
    if (fit.empty() || pictureWidth <= 0 || pictureHeight <= 0) return p;
    // The device pixel's centre, (d - offset + 1/2), in picture pixels:
    // (2 (d - offset) + 1) size / (2 shown), rounded toward minus infinity.
    auto along = [](int d, int offset, int shown, int size) {
        const long long j = static_cast<long long>(d) - offset;
        const long long at = floorDiv((2 * j + 1) * size, 2LL * shown);
        return static_cast<int>(std::clamp(at, 0LL, static_cast<long long>(size) - 1));
    };
    p.x = along(deviceX, fit.x, fit.width, pictureWidth);
    p.y = along(deviceY, fit.y, fit.height, pictureHeight);
    return p;
}

DeviceSpan deviceSpanOf(int p, int size, int offset, int shown) {
    DeviceSpan span;
    if (size <= 0 || shown <= 0 || p < 0 || p >= size) return span;
    // The device pixels j whose centre maps to p:
    // 2 p shown <= (2 j + 1) size < 2 (p + 1) shown.
    auto firstReaching = [&](long long q) {
        const long long j = ceilDiv(2 * q * shown - size, 2LL * size);
        return std::clamp(j, 0LL, static_cast<long long>(shown));
    };
    span.first = static_cast<int>(offset + firstReaching(p));
    span.last = static_cast<int>(offset + firstReaching(p + 1LL));
    return span;
}

WindowSize scaledWindowSize(int pictureWidth, int pictureHeight, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1;
    auto side = [scale](int n) {
        const double scaled = std::clamp(std::round(std::max(n, 1) * scale), 1.0, kLargestSide);
        return static_cast<int>(scaled);
    };
    return WindowSize{side(pictureWidth), side(pictureHeight)};
}

}  // namespace kit
