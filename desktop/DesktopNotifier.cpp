#include "desktop/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Long enough for a service that the bus starts on demand; nothing waits on it.
constexpr int kCallTimeoutMs = 25000;
// NotificationClosed's reason when the user dismissed the notification.
constexpr uint kDismissedByUser = 2;

QString FromLocal(const std::string& text) { return QString::fromLocal8Bit(text); }

}  // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent,
                                 std::function<Clock::time_point()> clock)
    : QObject(parent), m_bus(bus), m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] { return Clock::now(); };
    }
    if (m_bus.isConnected()) {
        // Only the service's own signals: the bus delivers them from the
        // current owner of its name, never from another client.
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(OnActionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(OnNotificationClosed(uint, uint)));
    }
}

void DesktopNotifier::OnNoticeChange(const NoticeChange& change, const UpsFigures& figures) {
    m_policy.SetFigures(figures);
    for (const NotificationRequest& request : m_policy.OnChange(change, m_clock())) {
        Send(request);
    }
}

void DesktopNotifier::Send(const NotificationRequest& request) {
    if (!m_bus.isConnected()) {
        return;
    }
    Slot& slot = SlotOf(request.key);
    if (slot.pending) {
        // The id to replace is not known yet: the newest request goes when it
        // is. It takes the place of whatever the one it drops would have.
        NotificationRequest next = request;
        if (slot.waiting) {
            next.replace = next.replace || slot.waiting->replace || slot.waiting->close;
        }
        slot.waiting = next;
        return;
    }
    if (request.close) {
        if (slot.id != 0) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kService, kPath, kInterface, QStringLiteral("CloseNotification"));
            call << slot.id;
            m_bus.asyncCall(call, kCallTimeoutMs);
        }
        slot.id = 0;
        return;
    }
    const uint replacesId = request.replace ? slot.id : 0;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(request.urgency)));
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry));
    call << QString::fromLatin1(kNotificationAppName) << replacesId
         << QString::fromLatin1(kNotificationIcon) << FromLocal(request.summary)
         << FromLocal(request.body)
         << QStringList{QString::fromLatin1(kShowActionKey),
                        QString::fromLatin1(kShowActionLabel)}
         << hints << qint32(-1);
    slot.pending = true;
    auto* watcher =
        new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    const NotificationKey key = request.key;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher* w) { OnReply(key, w); });
}

void DesktopNotifier::OnReply(NotificationKey key, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    Slot& slot = SlotOf(key);
    slot.pending = false;
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // No service (or it failed): what waited goes nowhere either.
        slot.id = 0;
        slot.waiting.reset();
        return;
    }
    slot.id = reply.value();
    m_ownIds.insert(slot.id);
    if (slot.waiting) {
        const NotificationRequest next = *slot.waiting;
        slot.waiting.reset();
        Send(next);
    }
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    // Other programs' notifications share the service: only ours count.
    if (!m_ownIds.contains(id)) {
        return;
    }
    if (actionKey == QLatin1String(kShowActionKey) || actionKey == QLatin1String("default")) {
        emit showRequested();
    }
}

void DesktopNotifier::OnNotificationClosed(uint id, uint reason) {
    if (reason != kDismissedByUser) {
        return;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].id == id && id != 0) {
            m_policy.OnClosedByUser(static_cast<NotificationKey>(i));
        }
    }
}
