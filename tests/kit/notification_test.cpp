// The kit's desktop notifications against a real D-Bus peer: a private
// dbus-daemon with a small notification service on it (tests/support).
// What the service gets, markup escaped only where the service reads it,
// and the roads where nothing is shown: a bus without the service, a bus
// that is gone, no bus at all, a text that D-Bus cannot carry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "desktop_notification.h"
#include "notification_service.h"

namespace {

std::string folderFor(const std::string& what) {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof cwd)) + "/notification-" + what + "-" + std::to_string(getpid());
}

kit::sdl::Notification picture(const std::string& body) {
    return kit::sdl::Notification{"demo", "demo-icon", "demo", "Picture saved", body};
}

TEST(DesktopNotification, TheServiceGetsItWithMarkupEscapedOnlyWhereItReadsMarkup) {
    struct Case {
        std::vector<std::string> capabilities;
        std::string body;
        std::string received;
    };
    const Case cases[] = {
        {{"body"}, "/home/u/P&Q <1>/demo-1.png", "/home/u/P&Q <1>/demo-1.png"},
        {{"body", "body-markup", "actions"}, "/home/u/P&Q <1>/demo-1.png", "/home/u/P&amp;Q &lt;1&gt;/demo-1.png"},
        {{}, "/home/u/Изображения/demo-2.png", "/home/u/Изображения/demo-2.png"},
    };
    for (const Case& c : cases) {
        xh::SessionBus bus(folderFor("service"));
        xh::NotificationService service(bus.address(), c.capabilities);
        std::string error;
        EXPECT_TRUE(kit::sdl::showNotification(picture(c.body), error, bus.address())) << error;
        const std::vector<xh::NotifyCall> calls = service.calls();
        ASSERT_EQ(calls.size(), 1u);
        const xh::NotifyCall& call = calls[0];
        EXPECT_EQ(call.appName, "demo");
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.icon, "demo-icon");
        EXPECT_EQ(call.summary, "Picture saved");
        EXPECT_EQ(call.body, c.received);
        EXPECT_TRUE(call.actions.empty());
        EXPECT_EQ(call.stringHints, (std::vector<std::pair<std::string, std::string>>{{"desktop-entry", "demo"}}));
        EXPECT_EQ(call.expireTimeout, -1);
    }
}

TEST(DesktopNotification, NothingIsShownWithoutTheServiceOrTheBus) {
    std::string error;
    {
        xh::SessionBus bus(folderFor("empty"));  // no service on it
        EXPECT_FALSE(kit::sdl::showNotification(picture("x"), error, bus.address()));
        EXPECT_NE(error.find("ServiceUnknown"), std::string::npos) << error;
    }
    std::string gone;
    {
        xh::SessionBus bus(folderFor("gone"));
        gone = bus.address();
    }
    EXPECT_FALSE(kit::sdl::showNotification(picture("x"), error, gone));
    EXPECT_NE(error.find("cannot reach the session bus"), std::string::npos) << error;
    // A text D-Bus cannot carry is not sent: the service gets nothing.
    xh::SessionBus bus(folderFor("bytes"));
    xh::NotificationService service(bus.address(), {"body"});
    EXPECT_FALSE(kit::sdl::showNotification(picture("/home/u/\xff\xfe.png"), error, bus.address()));
    EXPECT_EQ(error, "a text of the notification is not UTF-8");
    EXPECT_TRUE(service.calls().empty());
}

TEST(DesktopNotification, TheSessionBusIsTheEnvironmentsOrTheRuntimeFoldersNeverALaunchedOne) {
    const char* savedAddress = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string keptAddress = savedAddress ? savedAddress : "";
    const std::string keptRuntime = savedRuntime ? savedRuntime : "";

    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/somewhere", 1);
    EXPECT_EQ(kit::sdl::sessionBusAddress(), "unix:path=/run/somewhere");

    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string runtime = folderFor("runtime");
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_EQ(kit::sdl::sessionBusAddress(), "");  // no folder, no socket
    {
        // A bus listening on <runtime>/bus, as a user's session bus does.
        xh::SessionBus bus(runtime);
        // The socket itself is named by the bus; link it where the kit looks.
        const std::string socketPath = bus.address().substr(bus.address().find("path=") + 5,
                                                            bus.address().find(',') - bus.address().find("path=") - 5);
        ASSERT_EQ(symlink(socketPath.c_str(), (runtime + "/bus").c_str()), 0) << bus.address();
        EXPECT_EQ(kit::sdl::sessionBusAddress(), "unix:path=" + runtime + "/bus");
        xh::NotificationService service(bus.address(), {"body"});
        std::string error;
        EXPECT_TRUE(kit::sdl::showNotification(picture("via the runtime folder"), error)) << error;
        EXPECT_EQ(service.calls().size(), 1u);
    }
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(kit::sdl::sessionBusAddress(), "");
    std::string error;
    EXPECT_FALSE(kit::sdl::showNotification(picture("x"), error));
    EXPECT_EQ(error, "no session bus");

    if (!keptAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", keptAddress.c_str(), 1);
    if (!keptRuntime.empty()) setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
}

TEST(DesktopNotification, EscapesTheThreeMarkupCharacters) {
    EXPECT_EQ(kit::sdl::escapeMarkup("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
    EXPECT_EQ(kit::sdl::escapeMarkup(""), "");
}

}  // namespace
