/*
 * Runs programs on a headless sway of their own and drives them as a user would: it starts the
 * compositor in a fresh temporary folder, launches clients against it, finds their windows, sends
 * pointer and key input, and takes pictures. Window lookups and sway commands go through one IPC
 * request function, while captures and keys are left to the external programs grim and wtype, and
 * the pointer to a helper process that stays up between commands. The constructor has to finish
 * first, since it finds the display name and IPC socket that the other calls rely on. When the
 * caller is root, sway and the clients it can reach run as a separate account, made once per
 * process. Tearing down ends the helper, then sway, then removes the folder.
 */
#include "wlharness.h"

#include "child_process.h"
#include "files.h"

#include <fcntl.h>
#include <json.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace wh {

namespace {

namespace fs = std::filesystem;

// Serves both as the account name and as part of the lock file's name, so processes that want this
// account also meet at the same lock.
const char* const kTestUserName = "noise-wayland";
const char* const kCursorTheme = "noise-clear";

// Takes the lowest byte first by shifting, so the result does not depend on the machine's own byte
// order: 0x10000 becomes the bytes 00 00 01 00.
void putWord(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFFu);
}

// Writes an Xcursor theme under `iconsDir` whose cursors are one clear
// pixel (sway's own and the ones clients such as SDL set), so that no
// cursor shows in a capture, wherever the pointer is and whatever its
// buttons do. Xcursor files: a header and a table of contents of one
// image, then the image (little-endian words, ARGB pixels).
void writeClearCursorTheme(const std::string& iconsDir) {
    const std::string cursors = iconsDir + "/" + kCursorTheme + "/cursors";
    fs::create_directories(cursors);
    // The chunk type of an image. It stands in the table of contents and again in the image's own
    // header, and so does the nominal size; the two places have to agree.
    const std::uint32_t image = 0xfffd0002u;
    const std::uint32_t nominal = 24;
    std::string file = "Xcur";
    for (std::uint32_t v : {16u, 0x10000u, 1u}) putWord(file, v);                  // header
    // The last word is the offset at which the image begins: 4 bytes of magic, 12 of header words
    // and 12 of this single entry make 28. Another entry in the table would move it.
    for (std::uint32_t v : {image, nominal, 28u}) putWord(file, v);                // contents
    // Nine words, hence the leading header size of 36 bytes: size, type, nominal size, version,
    // width, height, hotspot x and y, and delay. The pixels follow directly.
    for (std::uint32_t v : {36u, image, nominal, 1u, 1u, 1u, 0u, 0u, 0u}) putWord(file, v);
    putWord(file, 0);  // the one pixel, clear
    // Each name gets the same bytes. A cursor that a client asks for under a name absent here is
    // not covered by this theme, so a new shape that shows up in captures belongs in this list.
    for (const char* name : {"default", "left_ptr", "text", "xterm", "pointer", "hand2", "grabbing",
                             "wait", "watch", "crosshair", "move", "not-allowed"}) {
        std::ofstream out(cursors + "/" + name, std::ios::binary);
        out << file;
    }
    std::ofstream index(iconsDir + "/" + kCursorTheme + "/index.theme");
    index << "[Icon Theme]\nName=" << kCursorTheme << "\n";
}

// Runs a short command of the harness's own (useradd, grim, wtype) and
// waits up to `timeoutMs`; its exit code, or nothing when it had to be
// killed.
std::optional<int> runBriefly(const std::vector<std::string>& argv, const xh::Environment& env,
                              int timeoutMs, const std::string& outputPath = "") {
    // The program runs as the caller, since argv is not passed through asTestUser here. An empty
    // result means the time ran out, which callers can tell from a non-zero exit code.
    xh::ProgramProcess p(argv, env, outputPath, true);
    const std::optional<int> code = p.waitExit(timeoutMs);
    if (!code) p.kill();
    return code;
}

// An account that does not exist leaves `switched` as TestUser starts it, and makeTestUser reads
// that as "not there yet". The strings are copied out at once because getpwnam returns storage
// that later lookups overwrite.
TestUser lookUpUser(const char* name) {
    TestUser user;
    if (const passwd* pw = getpwnam(name)) {
        user.name = pw->pw_name;
        user.uid = pw->pw_uid;
        user.gid = pw->pw_gid;
        user.switched = true;
    }
    return user;
}

// Only root can take on another user's ids, so any other caller gets its own identity back with
// `switched` left unset, and the rest of the harness then skips setpriv and chown. A uid without a
// passwd entry, as in some containers, is named by its number.
TestUser makeTestUser() {
    if (geteuid() != 0) {
        TestUser self;
        const passwd* pw = getpwuid(geteuid());
        self.name = pw != nullptr ? pw->pw_name : std::to_string(geteuid());
        self.uid = geteuid();
        self.gid = getegid();
        return self;
    }
    // Tests running side by side may want the account at the same time, and
    // useradds run at once can lose each other's entries: one process at a
    // time looks it up and makes it, under a lock on a file of its own.
    const std::string lockPath = std::string("/tmp/") + kTestUserName + "-user.lock";
    // O_CLOEXEC matters beyond tidiness: a flock belongs to the open file, so a useradd that
    // inherited the descriptor would keep the lock held for as long as it ran. O_NOFOLLOW refuses
    // a symbolic link under this name in the shared folder.
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) close(lock);
        throw std::runtime_error("cannot lock " + lockPath);
    }
    // The lookup happens under the lock, so a process that waited while another made the account
    // finds it here and does not run useradd again.
    TestUser user = lookUpUser(kTestUserName);
    if (!user.switched) {
        runBriefly({"useradd", "--system", "--user-group", "--no-create-home", "--home-dir",
                    "/nonexistent", "--shell", "/usr/sbin/nologin", kTestUserName},
                   {}, 30000, "/dev/null");
        // The exit code of useradd is not looked at; whether the account can be found afterwards
        // is what decides.
        user = lookUpUser(kTestUserName);
    }
    // Closing the descriptor also gives up the lock, and it comes before the throw below so that a
    // failure does not keep other processes waiting.
    close(lock);
    if (!user.switched)
        throw std::runtime_error(std::string("cannot make the test user ") + kTestUserName);
    return user;
}

// mkdir applies the umask to the mode, so chmod sets it again exactly: with umask 077, 0755 would
// otherwise come out as 0700. A path that already exists is an error. Ownership changes last, and
// only when the test user differs from the caller.
void makeFolder(const std::string& path, mode_t mode, const TestUser& owner) {
    if (mkdir(path.c_str(), mode) != 0 || chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    if (owner.switched && chown(path.c_str(), owner.uid, owner.gid) != 0)
        throw std::runtime_error("cannot give " + path + " to " + owner.name);
}

// argv run as the test user: through setpriv when that is not the caller.
std::vector<std::string> asTestUser(std::vector<std::string> argv) {
    const TestUser& user = testUser();
    if (!user.switched) return argv;
    // setpriv replaces itself with the program it is given, as env does, so the process id of the
    // started command remains that of the program. Signals to sway and the search for windows by
    // pid both count on this.
    std::vector<std::string> wrapped{"setpriv", "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--init-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// ------------------------------------------------------------ JSON

int intField(json_object* o, const char* key) {
    // A missing key reads as 0, which lets rectField and the fullscreen test take nodes that lack
    // a field. The value found is borrowed from its parent and must not be released.
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) ? json_object_get_int(v) : 0;
}

std::string stringField(json_object* o, const char* key) {
    json_object* v = nullptr;
    // A field that is present but null, such as the app_id of a window that set none, is no string
    // and gives an empty one too.
    if (!json_object_object_get_ex(o, key, &v) || !json_object_is_type(v, json_type_string))
        return std::string();
    return json_object_get_string(v);
}

bool boolField(json_object* o, const char* key) {
    json_object* v = nullptr;
    return json_object_object_get_ex(o, key, &v) && json_object_get_boolean(v);
}

xh::Geometry rectField(json_object* o, const char* key) {
    json_object* r = nullptr;
    if (!json_object_object_get_ex(o, key, &r)) return xh::Geometry{};
    return xh::Geometry{intField(r, "x"), intField(r, "y"), intField(r, "width"),
                        intField(r, "height")};
}

// Walks the tree depth first and takes each node that has a "pid" as a view; outputs, workspaces
// and plain containers are passed through. `floating` tells which list the node itself came from,
// so it is passed anew for each child and not inherited. Views are appended in tree order, which
// decides what "first" means to findView.
void collectViews(json_object* node, bool floating, std::vector<View>& out) {
    json_object* pid = nullptr;
    if (json_object_object_get_ex(node, "pid", &pid)) {
        View v;
        v.id = json_object_get_int64(json_object_object_get(node, "id"));
        v.pid = static_cast<pid_t>(json_object_get_int(pid));
        v.appId = stringField(node, "app_id");
        v.title = stringField(node, "name");
        // window_rect is the surface's place inside the container's rect
        // (which includes the borders below and beside it, the title bar
        // being above it in deco_rect).
        const xh::Geometry rect = rectField(node, "rect");
        const xh::Geometry inner = rectField(node, "window_rect");
        // With a rect at 100,50 and a window_rect of 2,0 796x598, the content is 102,50 796x598:
        // the offset is added to the position, while the size is taken from window_rect alone.
        v.content = xh::Geometry{rect.x + inner.x, rect.y + inner.y, inner.width, inner.height};
        v.focused = boolField(node, "focused");
        v.visible = boolField(node, "visible");
        v.floating = floating;
        v.fullscreen = intField(node, "fullscreen_mode") != 0;
        v.border = stringField(node, "border");
        out.push_back(v);
    }
    for (const char* key : {"nodes", "floating_nodes"}) {
        json_object* children = nullptr;
        if (!json_object_object_get_ex(node, key, &children) ||
            !json_object_is_type(children, json_type_array))
            continue;
        const std::size_t n = json_object_array_length(children);
        for (std::size_t i = 0; i < n; ++i)
            collectViews(json_object_array_get_idx(children, i),
                         std::strcmp(key, "floating_nodes") == 0, out);
    }
}

bool contains(const std::vector<long>& ids, long id) {
    for (long i : ids)
        if (i == id) return true;
    return false;
}

// ------------------------------------------------------------ IPC

using Clock = std::chrono::steady_clock;

// The result is held at 0 once the deadline has passed, because poll takes a negative timeout as
// "wait for ever". At 0 it still reports data that is already there.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Writes or reads all `size` bytes of a socket before the deadline.
bool transfer(int fd, char* data, std::size_t size, bool write, Clock::time_point deadline) {
    // The deadline covers the whole transfer and not each piece, so a peer that sends a byte now
    // and then cannot stretch it. An interrupted poll goes round again with the time that is left.
    // A size of 0 succeeds without touching the socket, which is how an empty reply body passes.
    std::size_t done = 0;
    while (done < size) {
        pollfd p{fd, static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int ready = poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        // MSG_NOSIGNAL: a peer gone mid-write is a failed transfer, not a
        // SIGPIPE.
        const ssize_t n = write ? send(fd, data + done, size - done, MSG_NOSIGNAL)
                                : recv(fd, data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        // Here recv returning 0 means that the peer closed before all bytes came, so a partial
        // message counts as a failure.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

const char kIpcMagic[] = "i3-ipc";
// Leaves out the terminating zero, which is not sent: 6 bytes of magic, then two 4-byte words,
// make a header of 14 bytes.
constexpr std::size_t kIpcMagicSize = sizeof kIpcMagic - 1;
constexpr std::size_t kIpcHeaderSize = kIpcMagicSize + 8;

}  // namespace

// The account is settled once per process, also when several threads ask together. If makeTestUser
// throws, call_once does not count it as done and the next call tries again.
const TestUser& testUser() {
    static std::once_flag once;
    static TestUser user;
    std::call_once(once, [] { user = makeTestUser(); });
    return user;
}

std::vector<View> viewsInTree(const std::string& treeJson) {
    json_object* root = json_tokener_parse(treeJson.c_str());
    if (root == nullptr) throw std::runtime_error("sway's tree is not JSON");
    std::vector<View> views;
    collectViews(root, false, views);
    // Releases the whole tree in one go. The fields handed out along the way were borrowed from
    // it, and the views hold copies, so they outlive it.
    json_object_put(root);
    return views;
}

// ------------------------------------------------------------ pointer

// The wl_pointer helper, started on first use and kept running: commands
// go to its stdin, and each is answered on its stdout, both one socket (a
// helper that died then fails a send instead of raising SIGPIPE).
class Compositor::Pointer {
public:
    // Returns only after the helper has said "ready", so the first command cannot arrive before it
    // is set up.
    explicit Pointer(const xh::Environment& env) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("socketpair failed");
        std::vector<std::string> envStrings;
        for (const auto& kv : env) envStrings.push_back(kv.first + "=" + kv.second);
        try {
            pid_ = xh::spawn({WL_POINTER_PROGRAM}, envStrings, {ends[1], ends[1], -1}, SIGKILL);
        } catch (...) {
            close(ends[0]);
            close(ends[1]);
            throw;
        }
        // The helper has its own copy of this end. Were ours kept open, the socket would not
        // report its end when the helper dies, and reads would wait out their full time.
        close(ends[1]);
        helper_ = ends[0];
        const std::string first = readLine(10000);
        if (first != "ready") {
            // A constructor that throws gets no destructor call, so the process and the socket
            // have to be cleaned up here.
            stop();
            throw std::runtime_error("the pointer helper did not start: " + first);
        }
    }
    ~Pointer() { stop(); }

    // Sends one command and waits for its answer; throws when it is not "ok".
    void send(const std::string& line) {
        const std::string text = line + "\n";
        // transfer takes a writable buffer because it serves both directions, so it gets a copy;
        // when writing it leaves the bytes as they are.
        std::string copy = text;
        if (!transfer(helper_, copy.data(), copy.size(), true,
                      Clock::now() + std::chrono::seconds(5)))
            throw std::runtime_error("the pointer helper does not take commands");
        // Waiting for each answer keeps commands and answers in step, one line for one line, and
        // means the helper has dealt with a move before a following press is sent.
        const std::string answer = readLine(5000);
        if (answer != "ok") throw std::runtime_error("pointer " + line + ": " + answer);
    }

private:
    // The helper's next line, or what kept it from coming ("no answer",
    // "ended").
    std::string readLine(int timeoutMs) {
        std::string failure;
        return xh::readLine(helper_, buffer_, timeoutMs, &failure).value_or(failure);
    }

    void stop() {
        if (helper_ >= 0) close(helper_);
        helper_ = -1;
        // The end of its stdin ends it; a helper that hangs is killed.
        xh::stopAndReap(pid_, 0, 2000);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int helper_ = -1;
    std::string buffer_;
};

// ------------------------------------------------------------ compositor

Compositor::Compositor(const CompositorOptions& options) : options_(options) {
    if (options_.scale < 1) throw std::invalid_argument("the scale must be a whole number from 1");
    const TestUser& user = testUser();
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/noise-wayland-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the compositor");
    folder_ = pattern;
    // mkdtemp makes the folder with mode 0700. The test user has to pass through it to reach the
    // folders below, and to read the config and the cursor theme.
    chmod(folder_.c_str(), 0755);
    runtimeDir_ = folder_ + "/run";
    homeDir_ = folder_ + "/home";
    workDir_ = folder_ + "/work";
    // A runtime directory has to belong to its user and be closed to others, hence 0700 here,
    // while the work folder can be read by all.
    makeFolder(runtimeDir_, 0700, user);
    makeFolder(homeDir_, 0700, user);
    makeFolder(workDir_, 0755, user);

    writeClearCursorTheme(folder_ + "/icons");
    const std::string config = folder_ + "/sway.config";
    {
        std::ofstream out(config);
        out << "xwayland disable\n"
            << "output * mode " << options_.width << "x" << options_.height << " scale "
            << options_.scale << "\n"
            << "for_window [app_id=\".*\"] floating enable\n"
            // Focus moves only by a click or by request, so a pointer
            // moved over a window does not take the keys from another.
            << "focus_follows_mouse no\n"
            // The headless output draws the cursor into its own picture,
            // which captures would then show: its theme is one whose
            // cursors are clear.
            << "seat * xcursor_theme " << kCursorTheme << " 24\n";
        if (!options_.titleBars) out << "default_border none\ndefault_floating_border none\n";
    }
    // Set explicitly so that sway, running as the test user, can read the file whatever the
    // caller's umask is.
    chmod(config.c_str(), 0644);

    const char* path = std::getenv("PATH");
    // Sway starts from an emptied environment, so a display or session of the caller's desktop
    // does not reach it; a variable that sway needs must be listed here. Env comes first and
    // setpriv after it, so the variables are in place when the ids change.
    std::vector<std::string> argv{"env", "-i",
                                  "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                  "HOME=" + homeDir_,
                                  "XDG_RUNTIME_DIR=" + runtimeDir_,
                                  "WLR_BACKENDS=headless",
                                  "WLR_LIBINPUT_NO_DEVICES=1",
                                  "WLR_RENDERER=pixman",
                                  "XCURSOR_PATH=" + folder_ + "/icons"};
    for (const std::string& a : asTestUser({"sway", "-c", config})) argv.push_back(a);
    sway_ = std::make_unique<xh::ProgramProcess>(argv, xh::Environment{}, folder_ + "/sway.log",
                                                 true);

    // Ready: both sockets are there and the IPC shows the output as asked.
    const auto findSockets = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(runtimeDir_, error)) {
            const std::string name = entry.path().filename().string();
            // Beside the socket wayland-1 lies its lock file wayland-1.lock; refusing names with a
            // dot keeps the lock from being taken for the display.
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
                display_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) ipcSocket_ = entry.path().string();
        }
        return !display_.empty() && !ipcSocket_.empty();
    };
    bool ready = false;
    xh::waitFor(
        [&] {
            // A sway that has already exited ends the wait at once. `ready` is still false then,
            // so this goes down the failure path below.
            if (!sway_->running()) return true;
            if (!findSockets()) return false;
            try {
                const std::string outputs = request(3, "", 1000);
                // A plain text search in the reply: for scale 2 it looks for "scale": 2.0, spaces
                // included. It therefore depends on how sway lays out its JSON, unlike the tree,
                // which is parsed.
                ready = outputs.find("\"scale\": " + std::to_string(options_.scale) + ".0") !=
                            std::string::npos &&
                        outputs.find("\"width\": " + std::to_string(layoutWidth())) !=
                            std::string::npos;
            } catch (const std::runtime_error&) {
                // The socket file can be there before sway answers on it, so a failed request
                // during startup means "not yet" and the wait goes on.
                ready = false;
            }
            return ready;
        },
        options_.startTimeoutMs, 20);
    if (!ready) {
        // The log lies in the folder that is about to go, so its end is read first. The cleanup is
        // done here because the destructor does not run for an object whose constructor throws.
        const std::string log = swayLogTail();
        sway_->kill();
        std::error_code error;
        fs::remove_all(folder_, error);
        throw std::runtime_error("sway did not start: " + log);
    }
}

Compositor::~Compositor() {
    // Sway has to be gone before the folder is removed, since its sockets and log are in there.
    kill(SIGTERM);
    std::error_code error;
    fs::remove_all(folder_, error);
}

void Compositor::kill(int signal) {
    // The pointer helper is a client of this sway, so it is ended first, even when sway itself is
    // already down. Sway then gets 3 seconds to act on the signal before it is killed outright; on
    // a stopped compositor the rest does nothing.
    pointer_.reset();
    if (!sway_ || !sway_->running()) return;
    ::kill(sway_->pid(), signal);
    if (!sway_->waitExit(3000)) sway_->kill();
}

bool Compositor::running() { return sway_ && sway_->running(); }

std::string Compositor::swayLogTail() const {
    const std::string log = support::readFile(folder_ + "/sway.log");
    return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
}

xh::Environment Compositor::clientEnvironment(xh::Environment extra) const {
    xh::Environment env{{"WAYLAND_DISPLAY", display_},
                        {"XDG_RUNTIME_DIR", runtimeDir_},
                        {"HOME", homeDir_},
                        {"XCURSOR_PATH", folder_ + "/icons"},
                        {"XCURSOR_THEME", kCursorTheme}};
    // Entries of `extra` win over the harness's own: a HOME given there replaces homeDir_ instead
    // of standing in the list twice. Should `extra` name a variable twice, the later value stays.
    for (auto& kv : extra) {
        bool replaced = false;
        for (auto& e : env)
            if (e.first == kv.first) {
                e.second = kv.second;
                replaced = true;
            }
        if (!replaced) env.push_back(kv);
    }
    return env;
}

namespace {

// The files a start names: the absolute paths among its arguments, and
// the libraries LD_PRELOAD loads.
std::vector<std::string> filesNamed(const std::vector<std::string>& argv, const xh::Environment& env) {
    std::vector<std::string> files;
    for (const std::string& a : argv)
        if (!a.empty() && a[0] == '/') files.push_back(a);
    for (const auto& kv : env) {
        if (kv.first != "LD_PRELOAD") continue;
        std::string item;
        // The added colon closes the last item, so "/a.so:/b.so" gives both files without a
        // special case after the loop. LD_PRELOAD allows spaces as well as colons between names,
        // and empty items are dropped.
        for (char ch : kv.second + ":") {
            if (ch == ':' || ch == ' ') {
                if (!item.empty()) files.push_back(item);
                item.clear();
            } else {
                item += ch;
            }
        }
    }
    return files;
}

}  // namespace

bool Compositor::testUserCanReach(const std::vector<std::string>& argv, const xh::Environment& env) {
    const TestUser& user = testUser();
    if (!user.switched) return true;
    // Worked out before the fork, so that the child has little left to do but system calls; after
    // a fork in a program with threads, allocating memory could hang.
    const std::vector<std::string> files = filesNamed(argv, env);
    // A child takes the test user's ids and asks for each file.
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The order matters: once the user id is given up, the process may no longer change its
        // groups. All three ids are set because access() checks with the real ones, not the
        // effective ones.
        if (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
            setresuid(user.uid, user.uid, user.uid) != 0)
            _exit(2);
        for (const std::string& f : files)
            if (access(f.c_str(), R_OK) != 0) _exit(1);
        // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
        // otherwise run and be written twice. Code 0 means every file can be read, 1 that one
        // cannot, 2 that the ids could not be taken on.
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child that was ended by a signal counts as "cannot reach", just like a failed fork, and
    // start() then runs the program as the caller.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<xh::ProgramProcess> Compositor::start(const std::vector<std::string>& argv,
                                                      const xh::Environment& extraEnv,
                                                      const std::string& outputPath,
                                                      bool mergeStderr,
                                                      const std::string& workingDirectory) {
    // Without DISPLAY a toolkit cannot fall back to an X server of the caller's desktop, where its
    // window would not show up in this sway.
    std::vector<std::string> command{"env", "-u", "DISPLAY"};
    command.insert(command.end(), argv.begin(), argv.end());
    // A build tree in a folder the test user cannot enter (root's home,
    // say) is run as the caller instead: clients need no rights of their
    // own on the compositor's socket when they are root.
    if (!testUserCanReach(argv, extraEnv)) {
        static bool told = false;
        if (!told) {
            told = true;
            std::fprintf(stderr, "wlharness: the test user %s cannot reach %s; programs run as the caller\n",
                         testUser().name.c_str(), argv.empty() ? "" : argv.back().c_str());
        }
    } else {
        command = asTestUser(command);
    }
    return std::make_unique<xh::ProgramProcess>(command, clientEnvironment(extraEnv), outputPath,
                                                mergeStderr,
                                                workingDirectory.empty() ? workDir_ : workingDirectory);
}

std::string Compositor::request(unsigned type, const std::string& payload, int timeoutMs) {
    // One deadline for the sending, the reply header and the body together. Each request opens a
    // connection of its own, so no state is carried from one to the next.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("no socket for sway's IPC");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit together with its terminating zero, which is why a length equal to the
    // array's size is refused as well; the copy below takes size() + 1 bytes.
    if (ipcSocket_.size() >= sizeof address.sun_path) {
        close(fd);
        throw std::runtime_error("sway's IPC socket path is too long: " + ipcSocket_);
    }
    std::memcpy(address.sun_path, ipcSocket_.c_str(), ipcSocket_.size() + 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("cannot reach sway's IPC at " + ipcSocket_);
    }
    // The message: magic, payload length, type (native byte order), payload.
    std::string message(kIpcMagic, kIpcMagicSize);
    const std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    message += payload;
    char replyHeader[kIpcHeaderSize];
    std::uint32_t replySize = 0;
    std::string reply;
    // The steps stop at the first failure, and a reply that does not begin with the magic is
    // refused before its length is read.
    bool ok = transfer(fd, message.data(), message.size(), true, deadline) &&
              transfer(fd, replyHeader, sizeof replyHeader, false, deadline) &&
              std::memcmp(replyHeader, kIpcMagic, kIpcMagicSize) == 0;
    if (ok) {
        // The length sits right after the 6 bytes of magic, at an offset not aligned for a 32-bit
        // word, so it is copied out and not read through a pointer.
        std::memcpy(&replySize, replyHeader + kIpcMagicSize, sizeof replySize);
        reply.resize(replySize);
        ok = transfer(fd, reply.data(), reply.size(), false, deadline);
    }
    close(fd);
    if (!ok) throw std::runtime_error("sway's IPC did not answer request " + std::to_string(type));
    return reply;
}

// Sway answers with an array holding one result per command, so "a; b" with results true and false
// gives false. An empty array, or a reply that is no array, counts as failure too. A false result
// does not mean that nothing was done, as earlier commands may have taken effect.
bool Compositor::command(const std::string& commands) {
    const std::string reply = request(0, commands);
    json_object* root = json_tokener_parse(reply.c_str());
    if (root == nullptr) return false;
    bool allSucceeded = json_object_is_type(root, json_type_array) &&
                        json_object_array_length(root) > 0;
    const std::size_t n = allSucceeded ? json_object_array_length(root) : 0;
    for (std::size_t i = 0; i < n; ++i)
        allSucceeded = allSucceeded && boolField(json_object_array_get_idx(root, i), "success");
    json_object_put(root);
    return allSucceeded;
}

// Message type 4 asks for the layout tree. Each call fetches it anew, so the views are a snapshot
// that can be out of date as soon as sway moves something.
std::vector<View> Compositor::views() { return viewsInTree(request(4)); }

// Empty when the window has closed since its id was learned, so callers have to check.
std::optional<View> Compositor::view(long id) {
    for (const View& v : views())
        if (v.id == id) return v;
    return std::nullopt;
}

namespace {

bool sameGeometry(const xh::Geometry& a, const xh::Geometry& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The first visible view that matches, once its place has stayed the same
// for a while: a new window still moves when sway gives it its decorations
// (the title bar comes once the client has asked for server-side ones) and
// centres it again.
std::optional<View> findView(Compositor& c, int timeoutMs,
                             const std::function<bool(const View&)>& matches) {
    constexpr auto settled = std::chrono::milliseconds(150);
    std::optional<View> candidate;
    Clock::time_point since{};
    std::optional<View> found;
    xh::waitFor(
        [&] {
            std::optional<View> now;
            for (const View& v : c.views())
                if (v.visible && v.content.width > 0 && matches(v)) {
                    now = v;
                    break;
                }
            if (!now) {
                // A window that vanishes or is hidden for one look loses the time it had gathered
                // and starts over when it returns.
                candidate.reset();
                return false;
            }
            if (!candidate || candidate->id != now->id ||
                !sameGeometry(candidate->content, now->content)) {
                // Any change of window, place or size restarts the clock. A window first seen at 0
                // ms that moves at 60 ms is returned at 210 ms at the earliest, so a timeout under
                // 150 ms cannot succeed.
                candidate = now;
                since = Clock::now();
                return false;
            }
            if (Clock::now() - since < settled) return false;
            found = now;
            return true;
        },
        timeoutMs, 20);
    return found;
}

}  // namespace

// Matches the pid sway reports for the client, so a window opened by a child process of the
// started program is not found this way. `exclude` takes the ids already known, which is how a
// program's second window is told from its first.
std::optional<View> Compositor::findWindowByPid(pid_t pid, int timeoutMs,
                                                const std::vector<long>& exclude) {
    return findView(*this, timeoutMs,
                    [&](const View& v) { return v.pid == pid && !contains(exclude, v.id); });
}

std::optional<View> Compositor::findWindowByTitle(const std::string& title, int timeoutMs,
                                                  const std::vector<long>& exclude) {
    return findView(*this, timeoutMs,
                    [&](const View& v) { return v.title == title && !contains(exclude, v.id); });
}

xh::Image Compositor::capture(const xh::Geometry& area, int timeoutMs) {
    // Shared by all compositors in the process, so file names do not repeat within one folder.
    static int counter = 0;
    const std::string path = folder_ + "/capture-" + std::to_string(counter++) + ".png";
    // The area is in layout coordinates, while the picture comes in output pixels: at scale 2, an
    // area of 100x50 gives an image of 200x100.
    const std::string region = std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                               std::to_string(area.width) + "x" + std::to_string(area.height);
    const std::optional<int> code =
        runBriefly({"grim", "-s", std::to_string(options_.scale), "-g", region, path},
                   clientEnvironment(), timeoutMs, "/dev/null");
    // A grim that was killed has no exit code, and an empty optional does not equal 0, so this
    // case gives an empty image as well. The file is removed either way.
    xh::Image image = code == 0 ? xh::loadPng(path) : xh::Image();
    std::remove(path.c_str());
    return image;
}

// Pictures the place on the output where the view's content lies, so another window covering it is
// in the picture too. An empty image stands for a view that is gone or has no width.
xh::Image Compositor::screenshot(long viewId, int timeoutMs) {
    const std::optional<View> v = view(viewId);
    if (!v || v->content.width <= 0) return xh::Image();
    return capture(v->content, timeoutMs);
}

// Sway's criteria match on con_id, which is the same "id" that collectViews reads from the tree.
bool Compositor::focus(long viewId) {
    return command("[con_id=" + std::to_string(viewId) + "] focus");
}

bool Compositor::requestClose(long viewId) {
    return command("[con_id=" + std::to_string(viewId) + "] kill");
}

void Compositor::pointerCommand(const std::string& line) {
    // Started on the first command, since tests without pointer input have no need of the process.
    // If the constructor throws, pointer_ stays empty and the next command tries again.
    if (!pointer_) pointer_ = std::make_unique<Pointer>(clientEnvironment());
    pointer_->send(line);
}

void Compositor::movePointerTo(double x, double y) {
    // Absolute motion is a fraction of the layout's box; a thousandth of a
    // layout pixel is finer than the wl_fixed coordinates clients get.
    const double unit = 1000.0;
    const auto along = [&](double v, int extent) {
        const double scaled = std::round(v * unit);
        const double limit = extent * unit;
        // Held within the layout before the cast, because converting a negative or too large
        // double to an unsigned integer is undefined. On a layout 1280 wide, 12.3456 becomes 12346
        // of 1280000, and -5 becomes 0.
        return static_cast<std::uint32_t>(scaled < 0 ? 0 : scaled > limit ? limit : scaled);
    };
    pointerCommand("move " + std::to_string(along(x, layoutWidth())) + " " +
                   std::to_string(along(y, layoutHeight())) + " " +
                   std::to_string(static_cast<std::uint32_t>(layoutWidth() * unit)) + " " +
                   std::to_string(static_cast<std::uint32_t>(layoutHeight() * unit)));
}

// Here x and y count from the top left corner of the view's content, without borders or title bar.
// The view's place is looked up on each call, so a window that has moved since is still hit.
void Compositor::movePointer(long viewId, double x, double y) {
    const std::optional<View> v = view(viewId);
    if (!v) throw std::runtime_error("no view " + std::to_string(viewId) + " to move over");
    movePointerTo(v->content.x + x, v->content.y + y);
}

namespace {

// Linux input codes of X's buttons 1 to 3.
std::uint32_t linuxButton(unsigned xButton) {
    switch (xButton) {
        case 1: return 0x110;  // BTN_LEFT
        case 2: return 0x112;  // BTN_MIDDLE
        case 3: return 0x111;  // BTN_RIGHT
        default: throw std::invalid_argument("no button " + std::to_string(xButton));
    }
}

}  // namespace

void Compositor::pressButton(unsigned button) {
    pointerCommand("press " + std::to_string(linuxButton(button)));
}

void Compositor::releaseButton(unsigned button) {
    pointerCommand("release " + std::to_string(linuxButton(button)));
}

void Compositor::click(long viewId, double x, double y) {
    // The move comes first because a button event goes to the surface under the pointer. The press
    // also gives the window the focus, which the motion alone does not with this sway config.
    movePointer(viewId, x, y);
    pressButton(1);
    releaseButton(1);
}

namespace {

// Without a pause first, the compositor has not taken wtype's keymap when
// the keys come, and nothing arrives.
std::vector<std::string> wtypeCommand(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"wtype", "-s", "200"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

void Compositor::wtype(const std::vector<std::string>& arguments) {
    const std::optional<int> code = runBriefly(wtypeCommand(arguments), clientEnvironment(), 10000, "/dev/null");
    // An empty optional differs from 0, so a wtype killed after 10 seconds throws just like one
    // that failed.
    if (code != 0) throw std::runtime_error("wtype failed or did not end");
}

std::unique_ptr<xh::ProgramProcess> Compositor::startWtype(const std::vector<std::string>& arguments) {
    // Does not wait: the caller owns the process and can act while keys are still being sent, but
    // has to check for its end and exit code itself.
    return std::make_unique<xh::ProgramProcess>(wtypeCommand(arguments), clientEnvironment(), "/dev/null", true);
}

void Compositor::tapKey(const std::string& name) { wtype({"-k", name}); }

void Compositor::holdKey(const std::string& name, int holdMs) {
    // Press, pause and release are given to a single wtype, because the virtual keyboard goes away
    // with the process that made it. The hold counts towards the 10 second limit together with the
    // 200 ms lead-in: holding for 3000 ms takes about 3.2 seconds, and holds near 10 seconds
    // throw.
    wtype({"-P", name, "-s", std::to_string(holdMs), "-p", name});
}

}  // namespace wh
