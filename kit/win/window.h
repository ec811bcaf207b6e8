// The Windows backend's canvas window: its handle, the messages the kit
// posts to it, and what its window thread does besides the message loop of
// window.cpp: painting the display buffer, and the window procedure
// (input.cpp).
//
// Thread rules: canvasHandle and the frame size may be read from any
// thread once the window is open; paint runs on the window thread. Depends
// on Win32 and canvas_surface.h.
#pragma once

#include <windows.h>

namespace kit {
namespace win {

constexpr UINT kRaiseQuestionMessage = WM_APP + 2;  // bring the close question forward
constexpr UINT kBringQuestionForward = WM_APP + 3;  // posted to the question's box
constexpr UINT_PTR kTickTimer = 1;

// The canvas window; null before it is open.
HWND canvasHandle();

// The window's size, frame included.
int outerWidth();
int outerHeight();

// Answers WM_PAINT: copies the display buffer into the client area,
// fitted to its size (window_presentation.h). A refresh that comes while
// it paints asks for the next paint.
void paint(HWND window);

// The client area's size as the window thread last learnt it (WM_SIZE,
// or a paint); window thread only.
int clientWidth();
int clientHeight();
void setClientSize(int width, int height);

// F11 and Alt+Enter: full screen on or off; window thread only.
void toggleFullScreen(HWND window);
bool isFullScreen();

// The canvas window's procedure.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace win
}  // namespace kit
