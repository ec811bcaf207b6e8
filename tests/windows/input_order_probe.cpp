// A kit program that draws frames without a pause, as curvelab does, and
// checks that input reaches the canvas ahead of the paints its frames ask
// for. A thread takes its input before its paints, so a key queued while
// the window paints is the next message its thread takes, at most one
// other coming first (the one being taken as the key came). A paint asked
// for in a way that outranks input would come first again and again while
// the program draws on, and the key would wait for a pause in the drawing
// that may never come.
//
// Usage: input_order_probe.exe, with NOISE_SCALE set for a scaled canvas.
// It opens a 600x400 canvas, presses and releases a key with SendInput
// (keys, not the pointer: under Wine a pointer moved from another thread
// of the process goes back to its old place when the X server's echo of
// the move comes late), and watches the canvas thread's queue with a
// WH_GETMESSAGE hook. Prints the client area's size, then one line per key
// event (the messages its thread took before it), and exits 0 when every event came at most one message late, 1
// otherwise, 3 when it cannot watch the queue or send a key. Run under
// Wine on a display by wine_e2e_test (WineInput).
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "kit.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;
constexpr int kPresses = 10;
constexpr WORD kKey = 'A';
// A key event not taken within this many frames is reported lost (the
// program would otherwise draw on for ever).
constexpr int kFrameLimit = 20000;

// Messages the canvas's thread has taken from its queue.
std::atomic<int> taken{0};
// The key message being waited for (WM_KEYDOWN or WM_KEYUP of kKey), and
// the count of messages taken before it once it was taken (-1 until then).
std::atomic<UINT> awaited{0};
std::atomic<int> takenBeforeKey{-1};

// Called on the canvas's thread for every message it takes (PM_REMOVE) or
// looks at; counts the taken ones and notes when the awaited key comes.
LRESULT CALLBACK onMessageTaken(int code, WPARAM removal, LPARAM message) {
    if (code == HC_ACTION && removal == PM_REMOVE) {
        const MSG* m = reinterpret_cast<const MSG*>(message);
        if (m->message == awaited.load() && m->wParam == kKey) {
            takenBeforeKey.store(taken.load());
            awaited.store(0);
        }
        taken.fetch_add(1);
    }
    return CallNextHookEx(nullptr, code, removal, message);
}

// One frame: the whole canvas cleared in one of two colours.
void drawFrame(int frame) {
    beginDrawing();
    txSetFillColor(frame % 2 ? 0x00FF8000u : 0x000080FFu);
    txClear();
    endDrawing();
}

// Presses or releases kKey; false when the system refused the input.
bool sendKey(bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = kKey;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return SendInput(1, &input, sizeof input) == 1;
}

}  // namespace

int main() {
    createCanvas(kWidth, kHeight, true);
    HWND canvas = canvasWindow();
    const DWORD canvasThread = GetWindowThreadProcessId(canvas, nullptr);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, onMessageTaken, nullptr, canvasThread);
    if (!hook) {
        std::printf("cannot watch the canvas's messages (error %lu)\n", GetLastError());
        return 3;
    }
    // The keys go to the foreground window's thread.
    SetForegroundWindow(canvas);
    if (GetForegroundWindow() != canvas) {
        std::printf("the canvas is not the foreground window\n");
        return 3;
    }
    RECT client;
    GetClientRect(canvas, &client);
    std::printf("client area %ldx%ld\n", client.right, client.bottom);

    int frame = 0;
    for (int i = 0; i < 4; ++i) drawFrame(frame++);
    int late = 0;
    for (int event = 0; event < 2 * kPresses; ++event) {
        const bool down = event % 2 == 0;
        // What the canvas's thread takes from now on counts against the key.
        takenBeforeKey.store(-1);
        awaited.store(down ? WM_KEYDOWN : WM_KEYUP);
        if (!sendKey(down)) {
            std::printf("cannot send a key (error %lu)\n", GetLastError());
            return 3;
        }
        const int takenAtKey = taken.load();
        // The program draws on, as a program does, while the key is on its
        // way to the canvas.
        int frames = 0;
        while (takenBeforeKey.load() < 0 && frames < kFrameLimit) {
            drawFrame(frame++);
            ++frames;
        }
        const char* what = down ? "press" : "release";
        const int before = takenBeforeKey.load();
        if (before < 0) {
            std::printf("%s %d: not taken within %d frames\n", what, event / 2 + 1, kFrameLimit);
            ++late;
            continue;
        }
        // Negative when its thread took the key, and more, before this
        // thread looked.
        const int ahead = before - takenAtKey;
        std::printf("%s %d: %d messages taken before it\n", what, event / 2 + 1, ahead);
        if (ahead > 1) ++late;
    }
    UnhookWindowsHookEx(hook);
    std::printf("%d of %d key events late\n", late, 2 * kPresses);
    std::fflush(stdout);
    return late == 0 ? 0 : 1;
}
