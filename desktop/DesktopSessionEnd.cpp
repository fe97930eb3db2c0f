/*
 * Tries a fixed list of session managers in order and asks the first suitable one to end the
 * session. An entry is introspected, its answer checked, and its logout method called, with each
 * step started from the reply to the one before, so the index handed along carries the progress.
 * An entry that is absent or does not offer the method gives way to the next; an accepted,
 * unanswered or refused call ends the walk. Finish then clears m_busy and reports the outcome
 * once.
 */
#include "desktop/DesktopSessionEnd.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QXmlStreamReader>

// clang-format off
const DesktopSessionEnd::Manager DesktopSessionEnd::kManagers[3] = {
    // Logout(mode): 1 is "no confirmation"; 2 would also override the
    // applications' inhibitors, which is what keeps unsaved work.
    {SessionManagerKind::Gnome, "org.gnome.SessionManager", "/org/gnome/SessionManager",
     "org.gnome.SessionManager", "Logout", "u"},
    {SessionManagerKind::Kde, "org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", "logout", ""},
    // Logout(show_dialog, allow_save).
    {SessionManagerKind::Xfce, "org.xfce.SessionManager", "/org/xfce/SessionManager",
     "org.xfce.Session.Manager", "Logout", "bb"},
};
// clang-format on

namespace {

QString Latin1(const char* text) { return QString::fromLatin1(text); }

}  // namespace

// Walks the XML once, noting the depth at which the wanted interface and method were opened; -1
// means not inside one. With node at depth 1, interface at 2 and method at 3, the arg elements at
// depth 4 are collected, so two of type b give "bb".
bool IntrospectionOffers(const QString& xml, const QString& interface, const QString& method,
                         const QString& inSignature) {
    QXmlStreamReader reader(xml);
    int depth = 0;
    int interfaceDepth = -1;
    int methodDepth = -1;
    bool found = false;
    QString signature;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("interface") && interfaceDepth < 0 &&
                attributes.value(QLatin1String("name")) == interface) {
                interfaceDepth = depth;
            } else if (name == QLatin1String("method") && interfaceDepth == depth - 1 &&
                       methodDepth < 0 && attributes.value(QLatin1String("name")) == method) {
                methodDepth = depth;
                signature.clear();
            } else if (name == QLatin1String("arg") && methodDepth == depth - 1) {
                const auto direction = attributes.value(QLatin1String("direction"));
                // In D-Bus introspection a method's arg without a direction is an input.
                if (direction.isEmpty() || direction == QLatin1String("in")) {
                    signature += attributes.value(QLatin1String("type")).toString();
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // depth is still that of the closing element here, so the comparisons must come before
            // the decrement.
            if (depth == methodDepth) {
                // A method may be listed more than once; one matching signature is enough.
                found = found || signature == inSignature;
                methodDepth = -1;
            }
            if (depth == interfaceDepth) {
                interfaceDepth = -1;
            }
            --depth;
        }
    }
    // A match in XML that later turns out malformed does not count.
    return found && !reader.hasError();
}

DesktopSessionEnd::DesktopSessionEnd(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

void DesktopSessionEnd::Request() {
    if (m_busy) {
        return;
    }
    m_busy = true;
    Introspect(0);
}

void DesktopSessionEnd::Introspect(std::size_t index) {
    if (index >= std::size(kManagers)) {
        Finish({SessionEndOutcome::NoSessionManager, SessionManagerKind::None});
        return;
    }
    // At index 0 this runs inside Request() itself, so finished() can be emitted before Request()
    // returns.
    if (!m_bus.isConnected()) {
        // No session bus at all: no session manager can answer.
        Finish({SessionEndOutcome::NoSessionManager, SessionManagerKind::None});
        return;
    }
    const Manager& manager = kManagers[index];
    QDBusMessage message = QDBusMessage::createMethodCall(
        Latin1(manager.service), Latin1(manager.path),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    // With autostart off, an absent manager answers with an error, which moves the walk on,
    // instead of being launched.
    message.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, index](QDBusPendingCallWatcher* w) { OnIntrospected(index, w); });
}

void DesktopSessionEnd::OnIntrospected(std::size_t index, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<QString> reply = *watcher;
    const Manager& manager = kManagers[index];
    if (reply.isError() ||
        !IntrospectionOffers(reply.value(), Latin1(manager.interface), Latin1(manager.method),
                             Latin1(manager.inSignature))) {
        Introspect(index + 1);
        return;
    }
    Call(index);
}

void DesktopSessionEnd::Call(std::size_t index) {
    const Manager& manager = kManagers[index];
    QDBusMessage message =
        QDBusMessage::createMethodCall(Latin1(manager.service), Latin1(manager.path),
                                       Latin1(manager.interface), Latin1(manager.method));
    message.setAutoStartService(false);
    switch (manager.kind) {
        case SessionManagerKind::Gnome:
            // The literal is unsigned because the method takes "u"; a plain int would be sent as
            // "i".
            message << QVariant::fromValue(1u);
            break;
        case SessionManagerKind::Xfce:
            message << false << true;
            break;
        case SessionManagerKind::Kde:
        case SessionManagerKind::None:
            break;
    }
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, index](QDBusPendingCallWatcher* w) { OnCalled(index, w); });
}

void DesktopSessionEnd::OnCalled(std::size_t index, QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const QDBusPendingReply<> reply = *watcher;
    const SessionManagerKind kind = kManagers[index].kind;
    if (!reply.isError()) {
        Finish({SessionEndOutcome::Asked, kind});
        return;
    }
    const QDBusError::ErrorType error = reply.error().type();
    // The request may have been carried out without an answer, so no other manager is asked.
    if (error == QDBusError::NoReply || error == QDBusError::Timeout ||
        error == QDBusError::TimedOut) {
        Finish({SessionEndOutcome::Asked, kind});
    } else if (error == QDBusError::ServiceUnknown || error == QDBusError::Disconnected) {
        // It went away between the introspection and the call.
        Introspect(index + 1);
    } else {
        // The manager is there but turned the call down, so the walk stops here and the report
        // names it.
        Finish({SessionEndOutcome::Refused, kind});
    }
}

void DesktopSessionEnd::Finish(SessionEndReport report) {
    // Cleared before the signal, so that a slot called directly from it can start a new request.
    m_busy = false;
    emit finished(report);
}
