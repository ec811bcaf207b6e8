// The keys as the canvas window saw them, for GetKeyState: down or up, and
// the toggle bit that each press flips. A press stays down until it has
// been reported at least once, so a tap shorter than one frame of the
// program is still seen; its release then takes effect right after that
// report. Auto-repeated presses change nothing.
//
// Thread rules: one KeyStates is shared by the window thread (change) and
// the program's thread (report); every call takes its own lock. Depends on
// nothing.
#pragma once

#include <cstdint>
#include <mutex>

namespace kit {

class KeyStates {
public:
    // Keys are Windows virtual-key codes 0..255; others are ignored.
    static constexpr int kKeyCount = 256;

    // The key went down (`down`) or up in the window.
    void change(int virtualKey, bool down);

    // GetKeyState's answer: while the key is down -128, or -127 with the
    // toggle bit; otherwise 0 or 1. Reporting a press lets a release that
    // came before it take effect.
    std::int16_t report(int virtualKey);

private:
    struct Key {
        bool down = false;
        bool toggled = false;
        bool reported = false;        // the current press was reported
        bool releasePending = false;  // released before it was reported
    };
    std::mutex mutex_;
    Key keys_[kKeyCount];
};

}  // namespace kit
