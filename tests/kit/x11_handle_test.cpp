// The backend's one lookup of an SDL window's X side (x11::handleOf) and
// the palette check built on it, on real X servers: a 24-bit TrueColor
// screen, an 8-bit PseudoColor one, and SDL's dummy driver for a window
// that is not an X11 one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "x11_display.h"
#include "x11_palette.h"
#include "x11_window.h"
#include "xharness.h"

namespace {

constexpr int kWidth = 173;
constexpr int kHeight = 91;

// SDL's video on one driver for the life of the object. The driver is
// named in the hint too: SDL offers its dummy driver only when asked so.
class SdlVideo {
public:
    explicit SdlVideo(const char* driver)
        : started_(SDL_SetHint(SDL_HINT_VIDEODRIVER, driver) && SDL_VideoInit(driver) == 0) {}
    ~SdlVideo() {
        if (started_) SDL_VideoQuit();
    }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    bool started() const { return started_; }

private:
    bool started_;
};

// A window made by SDL, destroyed with the object.
struct SdlWindow {
    explicit SdlWindow(const char* title)
        : window(SDL_CreateWindow(title, 10, 20, kWidth, kHeight, SDL_WINDOW_SHOWN)) {}
    ~SdlWindow() {
        if (window) SDL_DestroyWindow(window);
    }
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    SDL_Window* window;
};

// Points SDL's X11 video at the server, with the screen's palette visual
// when it has one, as the backend does.
void useX11On(const xh::XvfbServer& server) {
    setenv("DISPLAY", server.display().c_str(), 1);
    const std::string paletteVisual = kit::x11::paletteVisualId(server.connection());
    if (paletteVisual.empty())
        SDL_ResetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID);
    else
        SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, paletteVisual.c_str());
}

// The handle names the server's connection and the very window the server
// shows with the title and size SDL was asked for.
void expectHandleOfTheShownWindow(const xh::XvfbServer& server, SDL_Window* window, const std::string& title) {
    const kit::x11::Handle h = kit::x11::handleOf(window);
    ASSERT_TRUE(h) << "an X11 window without a handle";
    EXPECT_EQ(std::string(DisplayString(h.display)), server.display());
    const std::optional<Window> shown = xh::findWindowByTitle(server.connection(), title, 5000);
    ASSERT_TRUE(shown) << "the server shows no window titled " << title;
    EXPECT_EQ(h.window, *shown);
    const std::optional<xh::Geometry> g = xh::windowGeometry(server.connection(), h.window);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->width, kWidth);
    EXPECT_EQ(g->height, kHeight);
}

// An X screen, and what the kit finds of a window SDL makes on it.
struct Screen {
    const char* name;
    const char* geometry;  // Xvfb's WIDTHxHEIGHTxDEPTH
    bool palette;          // the window is on a colour palette
    const char* openError; // what the palette painter says, empty when it opens
};

void PrintTo(const Screen& screen, std::ostream* out) { *out << screen.name; }

class X11HandleOnScreen : public ::testing::TestWithParam<Screen> {};

TEST_P(X11HandleOnScreen, GivesTheShownWindowAndTellsItsPalette) {
    const Screen& screen = GetParam();
    xh::XvfbServer server(10000, screen.geometry);
    useX11On(server);
    SdlVideo video("x11");
    ASSERT_TRUE(video.started()) << SDL_GetError();
    const std::string title = std::string("handle-") + screen.name;
    SdlWindow w(title.c_str());
    ASSERT_TRUE(w.window) << SDL_GetError();
    expectHandleOfTheShownWindow(server, w.window, title);
    EXPECT_EQ(kit::x11::hasColourPalette(w.window), screen.palette);
    kit::x11::PalettePainter painter;
    std::string error;
    EXPECT_EQ(painter.open(w.window, kWidth, kHeight, error), screen.palette) << error;
    EXPECT_EQ(error, screen.openError);
}

INSTANTIATE_TEST_SUITE_P(Screens, X11HandleOnScreen,
                         ::testing::Values(Screen{"TrueColor", "1280x1024x24", false,
                                                  "the window has no colour palette the kit can paint through"},
                                           Screen{"PseudoColor", "1280x1024x8", true, ""}),
                         [](const ::testing::TestParamInfo<Screen>& screen) { return screen.param.name; });

TEST(X11Handle, NoHandleWithoutAnX11Window) {
    EXPECT_FALSE(kit::x11::handleOf(nullptr));
    EXPECT_FALSE(kit::x11::hasColourPalette(nullptr));
    SdlVideo video("dummy");
    ASSERT_TRUE(video.started()) << SDL_GetError();
    SdlWindow w("handle-dummy");
    ASSERT_TRUE(w.window) << SDL_GetError();
    const kit::x11::Handle h = kit::x11::handleOf(w.window);
    EXPECT_FALSE(h);
    EXPECT_EQ(h.display, nullptr);
    EXPECT_EQ(h.window, 0u);
    EXPECT_FALSE(kit::x11::hasColourPalette(w.window));
    kit::x11::PalettePainter painter;
    std::string error;
    EXPECT_FALSE(painter.open(w.window, kWidth, kHeight, error));
    EXPECT_EQ(error, "the window is not an X window");
}

}  // namespace
