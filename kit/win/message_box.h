// The Windows backend's message boxes: MessageBoxW owned by the canvas,
// each on a thread of its own so that the window thread goes on refreshing
// the canvas while a box is open; the canvas stays enabled, and the close
// question can be brought to the front again.
//
// Thread rules: closeQuestionOpen and closeQuestionBox may be called from
// any thread. Depends on
// Win32 and window.h.
#pragma once

#include <windows.h>

namespace kit {
namespace win {

// True while the close question's box is shown.
bool closeQuestionOpen();

// The close question's box while it is shown, else null.
HWND closeQuestionBox();

}  // namespace win
}  // namespace kit
