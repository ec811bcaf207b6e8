// How the program's picture is shown in a window of any size, and how a
// point of that window maps back to the program's pixels. The same rule on
// every desktop (the Linux and Windows backends, and the page's glue in the
// browser follows it too).
//
// The picture keeps its size in program pixels; the window shows it at the
// largest size that keeps its aspect ratio, centred on a plain border. When
// that size is a whole multiple of the picture (2x, 3x, ...) every program
// pixel becomes an exact k x k block (nearest neighbour); at any other size
// the picture is scaled smoothly.
//
// Pure integer arithmetic, no state: callable from any thread.
// Depends on nothing.
#pragma once

namespace kit {

// Where the picture lands in the window's client area, in device pixels.
struct PictureFit {
    int x = 0;       // left edge of the picture in the client area
    int y = 0;       // top edge
    int width = 0;   // shown width in device pixels (0: nothing to show)
    int height = 0;  // shown height
    // The whole ratio k when the shown picture is exactly k times the
    // picture in both directions (each program pixel a k x k block); 0 at
    // any other ratio, where the picture is scaled smoothly.
    int wholeRatio = 0;

    bool empty() const { return width <= 0 || height <= 0; }
};

// Fits a pictureWidth x pictureHeight picture into a clientWidth x
// clientHeight client area: the largest size that keeps the picture's
// aspect ratio (the other side rounded toward zero), centred (the odd
// pixel of the border goes right or below). Empty when either size is not
// positive.
PictureFit fitPicture(int pictureWidth, int pictureHeight, int clientWidth, int clientHeight);

// A program pixel position.
struct PicturePoint {
    int x = 0;
    int y = 0;
};

// The program pixel under the centre of client device pixel (deviceX,
// deviceY): the exact inverse of the fit (at a whole ratio k, the pixel
// whose k x k block holds the point). Points on the border, or outside the
// window, give the nearest edge pixel of the picture, as a drag past the
// window's edge keeps the last position along that edge. (0, 0) for an
// empty fit.
PicturePoint pictureAt(const PictureFit& fit, int pictureWidth, int pictureHeight, int deviceX,
                       int deviceY);

// The device pixels [first, last) along one axis that show program pixel
// `p` of a picture `size` long, shown `shown` long from `offset`; for tests
// and for painting by blocks. At a whole ratio k it is exactly
// [offset + p k, offset + (p + 1) k).
struct DeviceSpan {
    int first = 0;
    int last = 0;
};
DeviceSpan deviceSpanOf(int p, int size, int offset, int shown);

// The window size that shows a pictureWidth x pictureHeight picture at
// `scale` (the desktop's scale): each side times the scale, rounded to the
// nearest pixel, at least 1.
struct WindowSize {
    int width = 0;
    int height = 0;
};
WindowSize scaledWindowSize(int pictureWidth, int pictureHeight, double scale);

}  // namespace kit
