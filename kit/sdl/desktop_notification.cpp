// Desktop notifications on Linux (see desktop_notification.h): one session
// bus connection per call; any thread. Depends on libdbus.
#include "desktop_notification.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kit {
namespace sdl {
namespace {

// Used twice in call(), as the bus name the message goes to and as the interface of the method.
const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";

// The close must come before the unref: libdbus wants a private connection closed explicitly
// before its last reference is dropped.
struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// libdbus's error, freed when done with.
struct Error {
    DBusError e;
    Error() { dbus_error_init(&e); }
    ~Error() { dbus_error_free(&e); }
    // Name and message are null while no error is set, so each is replaced by an empty text; an
    // unset error gives just ": ".
    std::string text() const { return std::string(e.name ? e.name : "") + ": " + (e.message ? e.message : ""); }
};

Message call(const char* method) {
    return Message(dbus_message_new_method_call(kService, kPath, kService, method));
}

// The service's capabilities; false when it does not answer.
bool capabilities(DBusConnection* c, int timeoutMs, std::vector<std::string>& names, std::string& error) {
    Message ask = call("GetCapabilities");
    if (!ask) return false;
    Error e;
    // Blocks until a reply, an error or the timeout; an error reply also comes back as null, with
    // its name and message in e.
    Message reply(dbus_connection_send_with_reply_and_block(c, ask.get(), timeoutMs, &e.e));
    if (!reply) {
        error = "no notification service: " + e.text();
        return false;
    }
    DBusMessageIter top;
    // A reply without arguments makes the init call return false, so the type is read only from a
    // valid iterator.
    if (!dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY)
        return true;  // an answer without a list: no capabilities
    DBusMessageIter item;
    dbus_message_iter_recurse(&top, &item);
    // Past the last element the type is DBUS_TYPE_INVALID, which ends the loop; an empty array
    // ends it at once.
    while (dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING) {
        const char* name = nullptr;
        // The pointer leads into the reply's own memory, so the text is copied into names while
        // the reply is still held.
        dbus_message_iter_get_basic(&item, &name);
        if (name) names.emplace_back(name);
        dbus_message_iter_next(&item);
    }
    return true;
}

// libdbus takes the address of the char pointer, not the text itself, and copies the text into the
// message. False means out of memory.
bool appendString(DBusMessageIter* iter, const std::string& text) {
    const char* value = text.c_str();
    return dbus_message_iter_append_basic(iter, DBUS_TYPE_STRING, &value);
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
// expire_timeout).
Message notifyCall(const Notification& n, const std::string& body) {
    Message m = call("Notify");
    if (!m) return m;
    DBusMessageIter args;
    dbus_message_iter_init_append(m.get(), &args);
    const dbus_uint32_t replaces = 0;
    const dbus_int32_t expire = -1;  // as the service chooses
    // Arguments go in signature order, susssasa{sv}i; after the first failure the && chains append
    // nothing more.
    bool ok = appendString(&args, n.appName) &&
              dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces) && appendString(&args, n.icon) &&
              appendString(&args, n.summary) && appendString(&args, body);
    DBusMessageIter actions;
    // No actions are offered, but the signature still needs the argument, so an empty array is
    // opened and closed.
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &actions) &&
         dbus_message_iter_close_container(&args, &actions);
    DBusMessageIter hints;
    ok = ok && dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    if (ok && !n.desktopEntry.empty()) {
        DBusMessageIter entry, variant;
        // One hint is a dict entry holding a string key and a variant holding a string. Containers
        // close innermost first, and a dict entry is opened with a null signature.
        ok = dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) &&
             appendString(&entry, "desktop-entry") &&
             dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &variant) &&
             appendString(&variant, n.desktopEntry) && dbus_message_iter_close_container(&entry, &variant) &&
             dbus_message_iter_close_container(&hints, &entry);
    }
    ok = ok && dbus_message_iter_close_container(&args, &hints) &&
         dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);
    // A message whose append failed may be half built and must not be sent; the caller sees null
    // and reports it.
    if (!ok) m.reset();
    return m;
}

}  // namespace

// A non-empty environment address wins; otherwise an existing socket named bus in the runtime
// directory is used, so /run/user/1000 gives unix:path=/run/user/1000/bus. Empty means no bus was
// found.
std::string sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::string();
    const std::string socket = std::string(runtime) + "/bus";
    struct stat st;
    if (stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::string();
    // Characters such as a comma or semicolon separate parts of a D-Bus address, so the path is
    // escaped. The result is libdbus's allocation, hence dbus_free.
    char* escaped = dbus_address_escape_value(socket.c_str());
    if (!escaped) return std::string();
    const std::string result = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return result;
}

// A single pass over the input, so the ampersands it inserts are not escaped again: "1 < 2"
// becomes "1 &lt; 2".
std::string escapeMarkup(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// An empty address selects the session bus. The timeout applies to each of the two blocking method
// calls separately, so together they may take twice timeoutMs.
bool showNotification(const Notification& notification, std::string& error, const std::string& address,
                      int timeoutMs) {
    const std::string bus = address.empty() ? sessionBusAddress() : address;
    if (bus.empty()) {
        error = "no session bus";
        return false;
    }
    // D-Bus texts must be UTF-8; a path that is not is not sent.
    for (const std::string* text : {&notification.appName, &notification.icon, &notification.desktopEntry,
                                    &notification.summary, &notification.body})
        if (!dbus_validate_utf8(text->c_str(), nullptr) || text->find('\0') != std::string::npos) {
            error = "a text of the notification is not UTF-8";
            return false;
        }
    Error e;
    // A private connection is not shared with other libdbus users in the process, so closing it on
    // return does not cut them off.
    Connection c(dbus_connection_open_private(bus.c_str(), &e.e));
    if (!c) {
        error = "cannot reach the session bus: " + e.text();
        return false;
    }
    // With this flag set, libdbus would end the whole process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(c.get(), FALSE);
    // The bus accepts other messages only after this registration, which gives the connection its
    // unique name.
    if (!dbus_bus_register(c.get(), &e.e)) {
        error = "cannot join the session bus: " + e.text();
        return false;
    }
    std::vector<std::string> names;
    if (!capabilities(c.get(), timeoutMs, names, error)) return false;
    bool markup = false;
    // Only a service listing body-markup gets an escaped body; another would show the entities
    // literally.
    for (const std::string& name : names) markup = markup || name == "body-markup";
    Message notify = notifyCall(notification, markup ? escapeMarkup(notification.body) : notification.body);
    if (!notify) {
        error = "out of memory";
        return false;
    }
    // Here e is still unset, as libdbus requires, because each earlier failure recorded in it has
    // returned.
    Message reply(dbus_connection_send_with_reply_and_block(c.get(), notify.get(), timeoutMs, &e.e));
    if (!reply) {
        error = "the notification service did not take it: " + e.text();
        return false;
    }
    return true;
}

}  // namespace sdl
}  // namespace kit
