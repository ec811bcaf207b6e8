// The window thread's mailbox (see mailbox.h): SDL user events of one
// registered type, whose code says what is asked.
// Any thread posts; the window thread reads. Depends on SDL2.
#include "mailbox.h"

#include <atomic>

namespace kit {
namespace sdl {
namespace {

std::atomic<Uint32> mailEvent{0};  // nonzero once the window thread runs
std::atomic<std::thread::id> windowThread{};

}  // namespace

void openMailbox() { mailEvent.store(SDL_RegisterEvents(1)); }

bool mailboxOpen() { return mailEvent.load() != 0; }

void post(Mail mail) {
    SDL_Event event;
    SDL_zero(event);
    event.type = mailEvent.load();
    event.user.code = static_cast<Sint32>(mail);
    SDL_PushEvent(&event);
}

bool mailOf(const SDL_Event& event, Mail& mail) {
    if (!mailboxOpen() || event.type != mailEvent.load()) return false;
    mail = static_cast<Mail>(event.user.code);
    return true;
}

void setWindowThread(std::thread::id id) { windowThread.store(id); }

bool onWindowThread() { return std::this_thread::get_id() == windowThread.load(); }

}  // namespace sdl
}  // namespace kit
