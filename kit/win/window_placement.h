// Where the Windows backend puts a new canvas window: centred on the screen,
// but never with its top-left corner above or left of the work area, so that
// a window larger than the screen still shows its caption and the canvas's
// top-left corner.
#pragma once

namespace kit {
namespace win {

// A rectangle in screen pixels, right and bottom exclusive.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct WindowOrigin {
    int x = 0;
    int y = 0;
};

// The top-left corner of a window of outerWidth x outerHeight (frame
// included) centred on a screen of screenWidth x screenHeight, moved right
// and down where that puts it left of or above the work area's top-left.
// Sizes are window sizes of at most a few tens of thousands of pixels, so
// nothing here can overflow.
inline WindowOrigin centredWindowOrigin(int screenWidth, int screenHeight, const ScreenArea& workArea,
                                        int outerWidth, int outerHeight) {
    WindowOrigin origin{(screenWidth - outerWidth) / 2, (screenHeight - outerHeight) / 2};
    if (origin.x < workArea.left) origin.x = workArea.left;
    if (origin.y < workArea.top) origin.y = workArea.top;
    return origin;
}

}  // namespace win
}  // namespace kit
