#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "desktop/NotificationPolicy.h"

class QDBusPendingCallWatcher;

// Shows the notifications that NotificationPolicy asks for through the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous: without a bus or a service the
// calls fail in the background and the program goes on as before.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    using Clock = NotificationPolicy::Clock;
    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr,
                             std::function<Clock::time_point()> clock = {});

    // figures: what the UPS says now, for the notifications' bodies.
    void OnNoticeChange(const NoticeChange& change, const UpsFigures& figures = {});

signals:
    // The user chose "Show" on one of this program's notifications.
    void showRequested();

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    // A key's last notification: its id once the service has answered, and
    // the one request that waits for that answer: the newest, so that a flood
    // of begins and ends does not pile up notifications for later.
    struct Slot {
        uint id = 0;
        bool pending = false;
        std::optional<NotificationRequest> waiting;
    };

    void Send(const NotificationRequest& request);
    void OnReply(NotificationKey key, QDBusPendingCallWatcher* watcher);
    Slot& SlotOf(NotificationKey key) { return m_slots[static_cast<std::size_t>(key)]; }

    QDBusConnection m_bus;
    std::function<Clock::time_point()> m_clock;
    NotificationPolicy m_policy;
    std::array<Slot, kNotificationKeyCount> m_slots;
    QSet<uint> m_ownIds;
};
