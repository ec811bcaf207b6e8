// The smallest box around the marked pixels of an area, for the tests that
// find where text or a shape was drawn. Pure, any thread (as the caller's
// test of a pixel allows).
#pragma once

namespace testsupport {

// Columns left..right and rows top..bottom, inclusive; no pixel was marked
// when right < left.
struct MarkedBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

// The box around the pixels (x, y) of [x0, x1) x [y0, y1) for which
// marked(x, y) is true, tested row by row, left to right.
template <typename Marked>
MarkedBox markedBox(int x0, int y0, int x1, int y1, Marked marked) {
    MarkedBox box;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (marked(x, y)) {
                if (x < box.left) box.left = x;
                if (x > box.right) box.right = x;
                if (y < box.top) box.top = y;
                if (y > box.bottom) box.bottom = y;
            }
    return box;
}

}  // namespace testsupport
