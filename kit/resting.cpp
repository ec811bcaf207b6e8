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
std::mutex restMutex;
std::condition_variable shownAgain;

}  // namespace

void onMinimized(bool nowMinimized) {
    {
        std::lock_guard<std::mutex> guard(restMutex);
        minimized.store(nowMinimized);
    }
    if (!nowMinimized) shownAgain.notify_all();
}

bool isMinimized() { return minimized.load(); }

void restWhileMinimized() {
    // The common case costs one load.
    if (!minimized.load(std::memory_order_relaxed)) return;
    std::unique_lock<std::mutex> guard(restMutex);
    shownAgain.wait(guard, [] { return !minimized.load(); });
}

}  // namespace core
}  // namespace kit
