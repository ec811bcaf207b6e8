// The Windows backend's message boxes (see message_box.h) and the platform
// calls that show them. The kit's own messages arrive as UTF-8 and are
// shown through the wide message box, so they read the same whatever the
// system's ANSI code page is.
//
// Thread rules: each box runs on a thread of its own; raiseCloseQuestion
// runs on the window thread and posts to the box's thread. Depends on
// Win32 (MessageBoxW, hooks) and window.h.
#include "message_box.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "../platform.h"
#include "system_error.h"
#include "wide_text.h"
#include "window.h"

namespace kit {
namespace win {
namespace {

std::atomic<HWND> closeQuestion{nullptr};  // the open close question's box

// True on a thread while it asks the close question: the box it activates
// is the question's.
thread_local bool askingToClose = false;

// Watches the windows a box's thread activates: a box owned by the canvas,
// which MessageBox disabled as its owner, gets the canvas enabled again, so
// that the canvas keeps taking the mouse and close requests while the box
// is open; since the box is owned by it, the box stays in front of it. The
// close question's box is kept for raiseCloseQuestion.
LRESULT CALLBACK ownedBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND activated = reinterpret_cast<HWND>(wParam);
        HWND canvas = canvasHandle();
        if (canvas && GetWindow(activated, GW_OWNER) == canvas) {
            if (askingToClose && !closeQuestion.load()) closeQuestion.store(activated);
            EnableWindow(canvas, TRUE);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A message box owned by the canvas when there is one (else by nobody),
// which leaves the canvas enabled; MessageBoxW's answer, 0 on failure.
int ownedMessageBox(const std::string& caption, const std::string& text, UINT style) {
    HWND canvas = canvasHandle();
    // Only this thread's windows are watched.
    HHOOK hook = canvas ? SetWindowsHookExW(WH_CBT, ownedBoxHook, nullptr, GetCurrentThreadId()) : nullptr;
    if (canvas && !hook) core::reportFailure(lastErrorText("The message box cannot be kept in front"));
    const int chosen = MessageBoxW(canvas, widen(text).c_str(), widen(caption).c_str(), style);
    const DWORD failure = GetLastError();
    if (hook) UnhookWindowsHookEx(hook);
    SetLastError(failure);
    return chosen;
}

// Brings the box to the front with the keyboard focus; on the box's thread,
// the only one that can move the focus among its windows. The focus is
// moved to the box and back, because only a change of focus makes Wine
// raise the window and give it the X input focus, and the box may hold the
// focus already (as far as Windows knows) while another program's window
// covers it.
void bringBoxForward(HWND box) {
    if (IsIconic(box)) ShowWindow(box, SW_RESTORE);
    SetWindowPos(box, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(box);
    HWND focused = GetFocus();
    SetFocus(box);
    if (focused && focused != box && IsChild(box, focused)) SetFocus(focused);
}

// Takes kBringQuestionForward from the box's message queue, on its thread.
LRESULT CALLBACK closeQuestionMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == kBringQuestionForward && message->hwnd && message->hwnd == closeQuestion.load()) {
            bringBoxForward(message->hwnd);
            message->message = WM_NULL;  // handled here; the box never sees it
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The OK / Cancel question, owned by the canvas; true for OK.
bool confirm(const std::string& caption, const std::string& text) {
    // Only this thread's messages are watched.
    HHOOK messageHook = SetWindowsHookExW(WH_GETMESSAGE, closeQuestionMessageHook, nullptr, GetCurrentThreadId());
    if (!messageHook) core::reportFailure(lastErrorText("The close question cannot be kept in front"));
    askingToClose = true;
    // OK is the default button (Enter); Escape gives Cancel.
    const int chosen = ownedMessageBox(caption, text, MB_OKCANCEL | MB_ICONWARNING | MB_SETFOREGROUND);
    const DWORD failure = GetLastError();
    askingToClose = false;
    closeQuestion.store(nullptr);
    if (messageHook) UnhookWindowsHookEx(messageHook);
    if (chosen == 0) {
        std::fprintf(stderr, "%s: %s (the question cannot be shown: system error %lu)\n", caption.c_str(),
                     text.c_str(), static_cast<unsigned long>(failure));
        return false;
    }
    return chosen == IDOK;
}

}  // namespace

bool closeQuestionOpen() { return closeQuestion.load() != nullptr; }
HWND closeQuestionBox() { return closeQuestion.load(); }

}  // namespace win

namespace platform {

void showError(const std::string& caption, const std::string& text) {
    win::ownedMessageBox(caption, text, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void notifyError(const std::string& caption, const std::string& text) {
    std::thread([caption, text] { showError(caption, text); }).detach();
}

void askToClose(const std::string& caption, const std::string& text) {
    // On a thread of its own, so that the window thread goes on refreshing
    // the canvas while the question is open.
    std::thread([caption, text] { core::onCloseAnswer(win::confirm(caption, text)); }).detach();
}

void raiseCloseQuestion() {
    // Called on the window thread; the box's thread does the work. A box
    // not yet activated comes to the front by itself when it is.
    HWND box = win::closeQuestion.load();
    if (!box) return;
    HWND canvas = win::canvasHandle();
    if (canvas && IsIconic(canvas)) ShowWindow(canvas, SW_RESTORE);
    PostMessageW(box, win::kBringQuestionForward, 0, 0);
}

}  // namespace platform
}  // namespace kit
