// The Linux backend's cross-thread mailbox: how other threads ask the
// window thread, which alone may call SDL's video and event functions, to
// do something, and how a thread waits for a one-time answer from it.
//
// Thread rules: post, mailboxOpen and onWindowThread may be called from any
// thread (SDL_PushEvent is thread-safe); openMailbox and mailOf on the
// window thread only. Depends on SDL2.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kit {
namespace sdl {

// What a mail asks of the window thread.
enum class Mail {
    present = 1,  // show the display buffer
    title = 2,    // set the title waiting in window.cpp
    boxes = 3,    // open the message boxes queued in message_box.cpp
    raise = 4,    // bring the canvas and its close question to the front
};

// Opens the mailbox, on the window thread once SDL's video runs; from now
// on mailboxOpen() is true.
void openMailbox();
bool mailboxOpen();

// Sends the mail to the window thread as an SDL user event.
void post(Mail mail);

// True, with the mail, when the event is one of the mailbox's.
bool mailOf(const SDL_Event& event, Mail& mail);

// The window thread, as openWindow starts it; true on that thread.
void setWindowThread(std::thread::id id);
bool onWindowThread();

// A one-time report from the window thread to a thread that waits for it:
// that the window is open (an empty text) or why not, or that a fatal
// error box was answered.
struct Report {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::string text;

    void report(const std::string& what = std::string()) {
        std::lock_guard<std::mutex> guard(mutex);
        text = what;
        done = true;
        changed.notify_all();
    }

    std::string wait() {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return done; });
        return text;
    }
};

}  // namespace sdl
}  // namespace kit
