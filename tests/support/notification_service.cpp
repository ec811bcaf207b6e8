/*
 * Runs a private dbus-daemon from a generated configuration and answers notification calls on a
 * bus from a worker thread. The service's constructor connects, registers and claims the name on
 * the caller's thread, and only then starts serve(), which handles the connection's messages from
 * there on. A Notify message is decoded by readNotify() and appended to calls_ under mutex_, the
 * lock calls() holds while it copies the list. Destruction sets stop_ and joins the thread before
 * the connection is released.
 */
#include "notification_service.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "files.h"

namespace xh {

SessionBus::SessionBus(const std::string& folder) : folder_(folder) {
    mkdir(folder.c_str(), 0700);
    const std::string config = folder + "/bus.conf";
    // The stream is a temporary, closed at the end of this statement, so the configuration is
    // written out before the daemon is started on it.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << folder
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    daemon_ = startBusDaemon("--config-file=" + config, Environment{}, folder + "/address.txt", 10000, address_);
    if (address_.empty()) throw std::runtime_error("the test's session bus did not start");
}

SessionBus::~SessionBus() {
    daemon_.reset();  // ended first: then its socket and files go
    support::removeTree(folder_);
}

// A private connection has to be closed by its owner before the last reference is dropped. Being a
// member already built when the constructor's body runs, it is also released when that body
// throws.
struct NotificationService::Connection {
    DBusConnection* c = nullptr;
    ~Connection() {
        if (c) {
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
    }
};

namespace {

// Steps past the argument even when it is not a string and then gives an empty text, so one
// mistyped argument does not shift those after it. The result is a copy and outlives the message.
std::string stringAt(DBusMessageIter* it) {
    const char* s = "";
    if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(it, &s);
    dbus_message_iter_next(it);
    return s;
}

// Reads the arguments strictly in the order of the Notify signature. One that is absent or of
// another type leaves its field at the default, for example an expireTimeout of 0.
NotifyCall readNotify(DBusMessage* m) {
    NotifyCall call;
    DBusMessageIter it;
    if (!dbus_message_iter_init(m, &it)) return call;
    call.appName = stringAt(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
        dbus_uint32_t id = 0;
        dbus_message_iter_get_basic(&it, &id);
        call.replacesId = id;
    }
    dbus_message_iter_next(&it);
    call.icon = stringAt(&it);
    call.summary = stringAt(&it);
    call.body = stringAt(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        DBusMessageIter a;
        // The inner iterator walks the elements while the outer one stays on the array until it is
        // advanced below. Actions are kept flat: a key and its label become two entries.
        dbus_message_iter_recurse(&it, &a);
        while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) call.actions.push_back(stringAt(&a));
    }
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        DBusMessageIter a;
        dbus_message_iter_recurse(&it, &a);
        while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&a, &entry);
            // Reading the key also moves the entry on to its value, which is the variant opened
            // next.
            const std::string key = stringAt(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_STRING)
                call.stringHints.emplace_back(key, stringAt(&variant));
            dbus_message_iter_next(&a);
        }
    }
    dbus_message_iter_next(&it);
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_INT32) {
        dbus_int32_t t = 0;
        dbus_message_iter_get_basic(&it, &t);
        call.expireTimeout = t;
    }
    return call;
}

}  // namespace

NotificationService::NotificationService(const std::string& address, std::vector<std::string> capabilities)
    : connection_(std::make_unique<Connection>()), capabilities_(std::move(capabilities)) {
    DBusError e;
    dbus_error_init(&e);
    connection_->c = dbus_connection_open_private(address.c_str(), &e);
    // Keeps libdbus from ending the whole test process when the bus goes away.
    if (connection_->c) dbus_connection_set_exit_on_disconnect(connection_->c, FALSE);
    // Registration comes first, since the bus accepts no name request before it. With DO_NOT_QUEUE
    // a name owned by another is refused at once; that is a reply and not an error, so e.message
    // stays null.
    if (!connection_->c || !dbus_bus_register(connection_->c, &e) ||
        dbus_bus_request_name(connection_->c, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE, &e) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // Copied before dbus_error_free() releases the message.
        const std::string why = e.message ? e.message : "the name is taken";
        dbus_error_free(&e);
        throw std::runtime_error("the notification service cannot start: " + why);
    }
    // Started last, so a constructor that throws leaves no thread behind, and the name is already
    // owned when the object is ready.
    thread_ = std::thread([this] { serve(); });
}

NotificationService::~NotificationService() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

std::vector<NotifyCall> NotificationService::calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

void NotificationService::serve() {
    DBusConnection* c = connection_->c;
    dbus_uint32_t nextId = 1;
    // Waits at most 20 ms for traffic, which bounds how long an idle thread takes to notice stop_.
    // The result is false once the connection is lost, and that ends the loop too.
    while (!stop_.load() && dbus_connection_read_write(c, 20)) {
        // One read can bring in several messages, so the queue is emptied before waiting again.
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            DBusMessage* reply = nullptr;
            const char* iface = "org.freedesktop.Notifications";
            if (dbus_message_is_method_call(m, iface, "GetCapabilities")) {
                reply = dbus_message_new_method_return(m);
                DBusMessageIter args, list;
                dbus_message_iter_init_append(reply, &args);
                dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
                for (const std::string& name : capabilities_) {
                    const char* s = name.c_str();
                    dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &s);
                }
                dbus_message_iter_close_container(&args, &list);
            } else if (dbus_message_is_method_call(m, iface, "GetServerInformation")) {
                reply = dbus_message_new_method_return(m);
                const char* name = "test-notifications";
                const char* vendor = "tests";
                const char* version = "1";
                const char* protocolVersion = "1.2";
                dbus_message_append_args(reply, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor, DBUS_TYPE_STRING,
                                         &version, DBUS_TYPE_STRING, &protocolVersion, DBUS_TYPE_INVALID);
            } else if (dbus_message_is_method_call(m, iface, "Notify")) {
                {
                    // Recorded before the reply is sent: a client that has its id can count on
                    // calls() holding the call.
                    std::lock_guard<std::mutex> guard(mutex_);
                    calls_.push_back(readNotify(m));
                }
                reply = dbus_message_new_method_return(m);
                // Ids run 1, 2, 3 and so on; 0 is kept out because in a Notify call it means that
                // nothing is replaced.
                const dbus_uint32_t id = nextId++;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
            } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                // Answers other method calls with an error so that their callers need not wait for
                // a timeout; signals get no reply.
                reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not here");
            }
            if (reply) {
                dbus_connection_send(c, reply, nullptr);
                dbus_message_unref(reply);
            }
            dbus_message_unref(m);
        }
    }
}

}  // namespace xh
