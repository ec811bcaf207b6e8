// The keys as the window saw them (see key_state.h).
#include "key_state.h"

namespace kit {

void KeyStates::change(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= kKeyCount) return;
    std::lock_guard<std::mutex> guard(mutex_);
    Key& key = keys_[virtualKey];
    if (down) {
        if (key.down && !key.releasePending) return;  // auto-repeat
        if (!key.down) key.toggled = !key.toggled;
        key.down = true;
        key.reported = false;
        key.releasePending = false;
    } else if (key.down) {
        if (key.reported) {
            key.down = false;
        } else {
            key.releasePending = true;
        }
    }
}

std::int16_t KeyStates::report(int virtualKey) {
    if (virtualKey < 0 || virtualKey >= kKeyCount) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    Key& key = keys_[virtualKey];
    if (!key.down) return static_cast<std::int16_t>(key.toggled ? 1 : 0);
    // This report is the press; a release that came before it follows now.
    key.reported = true;
    if (key.releasePending) {
        key.down = false;
        key.releasePending = false;
    }
    return static_cast<std::int16_t>(key.toggled ? -127 : -128);
}

}  // namespace kit
