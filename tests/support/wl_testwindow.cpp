// A small Wayland client the Wayland harness is tested against: it behaves
// like one of the demo programs seen from outside, through SDL's Wayland
// driver. It opens a window of one colour with a white 10x10 square at its
// top left (so a capture that is off by a pixel shows), reports the input it
// receives on stdout, and when asked to close shows a confirmation window
// titled with its own path: Return there ends the process with exit code 0,
// Escape closes the confirmation and goes on.
//
// Usage: wl_testwindow [--title T] [--color RRGGBB] [--size WxH] [--highdpi]
// --highdpi asks for a buffer at the output's scale (SDL_WINDOW_ALLOW_HIGHDPI).
// Output lines: "ready W H" (the canvas's size in buffer pixels once it is
// first shown), "buffer W H" (that size after a change, as when the output's
// scale becomes known late), "motion X Y",
// "button-press B X Y", "button-release B X Y" (window coordinates),
// "key-press NAME", "key-release NAME" (SDL's key names), "close-requested",
// "cancelled"; "error TEXT" and exit code 2 when SDL cannot start.
#include <SDL.h>

#include <string>

#include "testwindow_lines.h"

namespace {

using testwindow::say;

// A window and its renderer (SDL's window surface is the window's size in
// points on Wayland, so only a renderer reaches the buffer's own pixels).
struct Shown {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    unsigned long rgb = 0;
};

// Fills the window with its colour, the top-left 10x10 buffer pixels white,
// and shows it.
void paint(const Shown& w) {
    if (w.renderer == nullptr) return;
    SDL_SetRenderDrawColor(w.renderer, static_cast<Uint8>(w.rgb >> 16), static_cast<Uint8>(w.rgb >> 8),
                           static_cast<Uint8>(w.rgb), 255);
    SDL_RenderClear(w.renderer);
    const SDL_Rect mark{0, 0, 10, 10};
    SDL_SetRenderDrawColor(w.renderer, 255, 255, 255, 255);
    SDL_RenderFillRect(w.renderer, &mark);
    SDL_RenderPresent(w.renderer);
}

Shown makeWindow(const std::string& title, int w, int h, bool highDpi, unsigned long rgb) {
    Shown s;
    s.rgb = rgb;
    s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w,
                                h, highDpi ? SDL_WINDOW_ALLOW_HIGHDPI : 0);
    if (s.window != nullptr) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    if (s.renderer != nullptr) paint(s);
    return s;
}

std::string bufferSize(const Shown& w) {
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(w.renderer, &width, &height);
    return std::to_string(width) + " " + std::to_string(height);
}

void destroy(Shown& w) {
    if (w.renderer != nullptr) SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr) SDL_DestroyWindow(w.window);
    w = Shown{};
}

}  // namespace

int main(int argc, char** argv) {
    testwindow::Options defaults;
    defaults.title = "wl test window";
    const testwindow::Options o = testwindow::parse(argc, argv, defaults);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland");
    // SIGTERM ends the process as it ends any other (SDL would turn it into
    // an SDL_QUIT, which this window leaves to its close question).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        say(std::string("error ") + SDL_GetError());
        return 2;
    }
    Shown canvas = makeWindow(o.title, o.width, o.height, o.highDpi, o.rgb);
    if (canvas.renderer == nullptr) {
        say(std::string("error ") + SDL_GetError());
        return 2;
    }
    std::string lastSize;
    Shown dialog;
    const auto isDialog = [&](Uint32 id) {
        return dialog.window != nullptr && SDL_GetWindowID(dialog.window) == id;
    };
    for (;;) {
        SDL_Event e;
        if (SDL_WaitEvent(&e) == 0) continue;
        switch (e.type) {
            case SDL_MOUSEMOTION:
                if (isDialog(e.motion.windowID)) break;
                say(testwindow::motionLine(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (isDialog(e.button.windowID)) break;
                say(testwindow::buttonLine(e.type == SDL_MOUSEBUTTONDOWN, e.button.button, e.button.x, e.button.y));
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                if (e.key.repeat != 0) break;
                if (isDialog(e.key.windowID)) {
                    if (e.type != SDL_KEYDOWN) break;
                    if (e.key.keysym.sym == SDLK_RETURN) {
                        destroy(dialog);
                        destroy(canvas);
                        SDL_Quit();
                        return 0;
                    }
                    if (e.key.keysym.sym == SDLK_ESCAPE) {
                        destroy(dialog);
                        say("cancelled");
                    }
                    break;
                }
                say(testwindow::keyLine(e.type == SDL_KEYDOWN, SDL_GetKeyName(e.key.keysym.sym)));
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.windowID == SDL_GetWindowID(canvas.window)) {
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                        say("close-requested");
                        if (dialog.window == nullptr)
                            dialog = makeWindow(argv[0], 120, 60, o.highDpi, 0xC0C0C0);
                        break;
                    }
                    paint(canvas);
                    const std::string size = bufferSize(canvas);
                    if (lastSize.empty()) {
                        say("ready " + size);
                    } else if (size != lastSize) {
                        say("buffer " + size);
                    }
                    lastSize = size;
                } else if (isDialog(e.window.windowID)) {
                    paint(dialog);
                }
                break;
            default:
                break;
        }
    }
}
