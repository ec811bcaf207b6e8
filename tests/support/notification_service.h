// A private D-Bus session bus for a test, and a small notification service
// on it that takes org.freedesktop.Notifications and keeps every Notify
// call it gets. Both are real D-Bus peers: the bus is dbus-daemon, and the
// service answers over it as a desktop's notification daemon does.
//
// The bus has no service folders, so nothing is ever started on it by
// activation: a name nobody owns is simply unknown.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xharness.h"

namespace xh {

// dbus-daemon on a socket of its own, ended with the object.
class SessionBus {
public:
    // Starts it with its files in `folder` (created, and removed with
    // everything in it when the bus ends); throws
    // std::runtime_error when it does not come up.
    explicit SessionBus(const std::string& folder);
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const { return address_; }

private:
    std::string folder_;
    std::unique_ptr<ProgramProcess> daemon_;
    std::string address_;
};

// One Notify call as the service got it.
struct NotifyCall {
    std::string appName;
    unsigned replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::vector<std::pair<std::string, std::string>> stringHints;  // the hints whose values are strings
    int expireTimeout = 0;
};

class NotificationService {
public:
    // Joins the bus at `address`, takes the service's name and answers on a
    // thread of its own: GetCapabilities with `capabilities`,
    // GetServerInformation, and Notify with a new id. Throws
    // std::runtime_error when it cannot take the name.
    NotificationService(const std::string& address, std::vector<std::string> capabilities);
    ~NotificationService();
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    // The Notify calls so far, oldest first.
    std::vector<NotifyCall> calls() const;

private:
    void serve();
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::vector<std::string> capabilities_;
    mutable std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace xh
