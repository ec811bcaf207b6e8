// Resting while minimized (see resting.h).
#include "resting.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform.h"

namespace kit {
namespace core {
namespace {

std::atomic<bool> minimized{false};

struct Rest {
    std::mutex mutex;
    std::condition_variable shownAgain;
};

Rest& rest() {
    // Never destroyed: the window thread may tell that the canvas was
    // shown again while exit() runs the destructors of static objects.
    static Rest* const theRest = new Rest;
    return *theRest;
}

}  // namespace

void onMinimized(bool nowMinimized) {
    Rest& r = rest();
    {
        std::lock_guard<std::mutex> guard(r.mutex);
        minimized.store(nowMinimized);
    }
    if (!nowMinimized) r.shownAgain.notify_all();
}

bool isMinimized() { return minimized.load(); }

void restWhileMinimized() {
    // The common case costs one load.
    if (!minimized.load(std::memory_order_relaxed)) return;
    Rest& r = rest();
    std::unique_lock<std::mutex> guard(r.mutex);
    r.shownAgain.wait(guard, [] { return !minimized.load(); });
}

}  // namespace core
}  // namespace kit
