// A desktop notification through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), where the session has
// one: on a desktop the service shows it in its own place, outside the
// program's windows. Without a session bus, or a bus without the service,
// nothing is shown and nothing is started (no bus is ever launched).
//
// Thread rules: callable from any thread; each call has a connection of its
// own and waits at most `timeoutMs` for each of the service's two answers.
// Depends on libdbus.
#pragma once

#include <string>

namespace kit {
namespace sdl {

struct Notification {
    std::string appName;       // the program's name
    std::string icon;          // a themed icon name (the program's menu icon)
    std::string desktopEntry;  // the program's menu entry, without ".desktop"
    std::string summary;       // one line
    std::string body;          // plain text; escaped where the service reads markup
};

// The session bus's address: DBUS_SESSION_BUS_ADDRESS when set, else the
// bus socket $XDG_RUNTIME_DIR/bus when it exists; empty without one.
std::string sessionBusAddress();

// The text with &, < and > written as entities, for a service that reads
// markup in the body.
std::string escapeMarkup(const std::string& text);

// Shows the notification on the bus at `address` (sessionBusAddress() when
// empty). True once the service has taken it; false, with `error` saying
// why, when there is no bus, no service, or the service refused it.
bool showNotification(const Notification& notification, std::string& error, const std::string& address = "",
                      int timeoutMs = 3000);

}  // namespace sdl
}  // namespace kit
