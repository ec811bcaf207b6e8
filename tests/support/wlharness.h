// End-to-end harness for Wayland: a private headless sway, programs started
// on it as an unprivileged test user, window lookup through sway's IPC,
// screenshots with grim, keys with wtype and the pointer through wl_pointer
// (a helper that keeps a virtual pointer open).
//
// Everything here talks to a real compositor; nothing is simulated. It
// shares the X harness's processes, pictures and waiting (xh::). Functions
// that wait take a timeout in milliseconds; every compositor start, capture,
// IPC request and input helper is bounded by one, so a stuck compositor
// fails a test instead of hanging it. A Compositor belongs to the thread
// that made it.
#pragma once

#include "xharness.h"

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wh {

// Whom the compositor and the programs run as. sway refuses to run as
// root, so a root caller gets an unprivileged system account made once
// ("noise-wayland", made with useradd when missing); any other caller runs
// them as itself.
struct TestUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    bool switched = false;  // true when it is not the caller
};

// The test user, made when missing; throws std::runtime_error when a root
// caller cannot make or find it.
const TestUser& testUser();

// A view (a toplevel window) as sway's tree shows it.
struct View {
    long id = 0;            // sway's container id
    pid_t pid = 0;          // the client's process
    std::string appId;      // the xdg-shell app id
    std::string title;      // the window title (UTF-8)
    xh::Geometry content;   // the client's surface, in layout (logical) pixels
    bool focused = false;
    bool visible = false;
    bool floating = false;
    bool fullscreen = false;  // in sway's full-screen state
    // sway's border: "normal" (its title bar, the client having asked for
    // server-side decorations), "pixel", "none", or "csd" (the client
    // draws its own).
    std::string border;
};

// The programs' views in sway's tree, in tree order, read from get_tree's
// JSON reply; throws std::runtime_error on a reply that is not JSON.
std::vector<View> viewsInTree(const std::string& treeJson);

struct CompositorOptions {
    int scale = 1;         // the output's scale (a whole number)
    int width = 1280;      // the output's mode, in device pixels
    int height = 1024;
    int startTimeoutMs = 10000;
    // Title bars and borders on windows, as sway draws them for clients
    // that ask for server-side decorations. Off, a window's surface does
    // not move down once sway decorates it, some while after it is shown.
    bool titleBars = false;
};

// A headless sway (WLR_BACKENDS=headless, no input devices, the pixman
// renderer, no XWayland) with one output, every window floating (and
// without title bar unless asked), focus only on click or by request, in a folder of its own (a runtime folder
// 0700 owned by the test user, a home and a work folder for the programs).
// Stopped, its folder removed, when the object goes; sway is also ended
// when the thread that started it dies.
class Compositor {
public:
    // Starts sway and waits (up to options.startTimeoutMs) until its IPC
    // answers with the output configured; throws std::runtime_error with
    // sway's last log lines when it does not.
    explicit Compositor(const CompositorOptions& options = {});
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Ends sway with `signal` (SIGKILL: as a crash would; SIGTERM: its own
    // orderly end) and reaps it; the pointer helper goes first. A no-op
    // once done.
    void kill(int signal);
    bool running();

    // The socket's name, as WAYLAND_DISPLAY holds it ("wayland-1").
    const std::string& display() const { return display_; }
    const std::string& runtimeDir() const { return runtimeDir_; }
    // A folder the test user may write in: programs start there.
    const std::string& workDir() const { return workDir_; }
    int scale() const { return options_.scale; }
    // The output's size in layout (logical) pixels.
    int layoutWidth() const { return options_.width / options_.scale; }
    int layoutHeight() const { return options_.height / options_.scale; }

    // What a client of this compositor needs: WAYLAND_DISPLAY,
    // XDG_RUNTIME_DIR, HOME, the clear cursor theme (XCURSOR_PATH,
    // XCURSOR_THEME), plus `extra` (which wins).
    xh::Environment clientEnvironment(xh::Environment extra = {}) const;

    // Starts a program as the test user, with the caller's environment less
    // DISPLAY (so no X server is in reach), plus clientEnvironment(extraEnv),
    // in workDir() unless `workingDirectory` is given; see
    // xh::ProgramProcess for the rest. The process id is the program's.
    // When the test user cannot read a file the start names (see
    // testUserCanReach), the program runs as the caller, said once on
    // stderr.
    std::unique_ptr<xh::ProgramProcess> start(const std::vector<std::string>& argv,
                                              const xh::Environment& extraEnv = {},
                                              const std::string& outputPath = "",
                                              bool mergeStderr = false,
                                              const std::string& workingDirectory = "");

    // True when the test user can read every absolute path among `argv`
    // and every library LD_PRELOAD names in `env` (always when the test
    // user is the caller).
    static bool testUserCanReach(const std::vector<std::string>& argv, const xh::Environment& env = {});

    // One IPC request of `type` (0 RUN_COMMAND, 3 GET_OUTPUTS, 4 GET_TREE,
    // 7 GET_VERSION) and its JSON reply; throws std::runtime_error when
    // sway does not answer within `timeoutMs`.
    std::string request(unsigned type, const std::string& payload = "", int timeoutMs = 5000);
    // Runs sway commands; true when every one succeeded.
    bool command(const std::string& commands);

    // The programs' views now.
    std::vector<View> views();
    // The view with container id `id` now, if it is still there.
    std::optional<View> view(long id);
    // The first visible view of process `pid` not in `exclude`, waiting up
    // to `timeoutMs` until it is there and its place has stayed the same for
    // 150 ms (a new window moves once sway decorates it); so for the title.
    std::optional<View> findWindowByPid(pid_t pid, int timeoutMs,
                                        const std::vector<long>& exclude = {});
    std::optional<View> findWindowByTitle(const std::string& title, int timeoutMs,
                                          const std::vector<long>& exclude = {});

    // What the output shows in `area` (layout pixels), in device pixels (so
    // scale() times as wide and high), taken with grim within `timeoutMs`;
    // empty when grim fails or times out. The cursor is clear (sway's and
    // the clients' cursor theme is one of clear cursors), so captures do
    // not show it.
    xh::Image capture(const xh::Geometry& area, int timeoutMs = 10000);
    // The view's surface as the output shows it now; empty when the view
    // is gone.
    xh::Image screenshot(long viewId, int timeoutMs = 10000);

    // Gives the view the keyboard focus; true when sway did.
    bool focus(long viewId);
    // Asks the view's client to close it (xdg_toplevel close), as a close
    // button does.
    bool requestClose(long viewId);

    // The pointer, moved to (x, y) in the view's surface coordinates (layout
    // pixels, fractions allowed); throws std::runtime_error when the view is
    // gone or the helper does not answer.
    void movePointer(long viewId, double x, double y);
    // The pointer moved to (x, y) in layout pixels.
    void movePointerTo(double x, double y);
    // Buttons by X's numbers: 1 left, 2 middle, 3 right.
    void pressButton(unsigned button = 1);
    void releaseButton(unsigned button = 1);
    // Moves to (x, y) in the view, presses and releases the left button.
    void click(long viewId, double x, double y);

    // Keys through wtype, to the focused view, by xkb key names ("Return",
    // "Escape", "Tab", "space", "F12", "a"): one tap, one key held for
    // `holdMs` then let go, or wtype's own arguments. Each waits for wtype
    // to end (within 10 s) and throws std::runtime_error when it fails.
    void tapKey(const std::string& name);
    void holdKey(const std::string& name, int holdMs);
    void wtype(const std::vector<std::string>& arguments);
    // wtype started with those arguments and left running (a key held
    // while the test looks), for the caller to wait for.
    std::unique_ptr<xh::ProgramProcess> startWtype(const std::vector<std::string>& arguments);

private:
    class Pointer;
    void pointerCommand(const std::string& line);
    std::string swayLogTail() const;

    CompositorOptions options_;
    std::string folder_;
    std::string runtimeDir_;
    std::string workDir_;
    std::string homeDir_;
    std::string display_;
    std::string ipcSocket_;
    std::unique_ptr<xh::ProgramProcess> sway_;
    std::unique_ptr<Pointer> pointer_;
};

}  // namespace wh
