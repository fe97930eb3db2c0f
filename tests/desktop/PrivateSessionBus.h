#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace pwtest {

// One Notify call as the notification service received it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// A session bus of the test's own (dbus-daemon with a configuration that
// starts no service on demand), and on it, when asked, python3-dbusmock's
// notification_daemon template, which records every call.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool IsRunning() const { return !m_address.isEmpty(); }
    const QString& Address() const { return m_address; }
    // A new private connection to the bus under that name.
    QDBusConnection Connect(const QString& name) const;

    // Starts the mock service and waits until it owns its name.
    bool StartNotificationService();
    // Starts python3-dbusmock with another template (a file or a name of
    // its own) and waits until busName is owned; it ends with the bus.
    bool StartMock(const QString& templateName, const QString& busName);
    void StopNotificationService();
    std::vector<NotifyCall> NotifyCalls() const;
    void ClearCalls() const;
    // The ids that CloseNotification was called with, in order.
    std::vector<uint> CloseCalls() const;
    // Waits (running the event loop) until count Notify calls have come.
    bool WaitForNotifyCalls(std::size_t count) const;
    // The service emits ActionInvoked(id, key).
    void EmitActionInvoked(uint id, const QString& key) const;

private:
    // Every call the mock recorded: the method and its arguments, in order.
    std::vector<std::pair<QString, QVariantList>> Calls() const;
    TempDir m_dir;
    QProcess m_daemon;
    QProcess m_mock;
    QProcess m_other;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_control;
};

}  // namespace pwtest
