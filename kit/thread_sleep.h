// Sleeping for the desktop backends, whose programs run on a thread of
// their own.
// Any thread; depends on the standard library only.
#pragma once

#include <chrono>
#include <thread>

namespace kit {

// Sleeps the calling thread for the given milliseconds; 0 or less yields
// the processor instead.
inline void sleepThisThread(double milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
    } else {
        std::this_thread::yield();
    }
}

}  // namespace kit
