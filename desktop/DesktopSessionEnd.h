#pragma once

#include <QDBusConnection>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <cstddef>

#include "link/SessionEndReport.h"

class QDBusPendingCallWatcher;

// Asks the desktop session to end the way a logout does, without a
// confirmation dialog, so that its applications can save or keep their
// recovery data: GNOME's session manager (and its relatives'), KDE Plasma's,
// then Xfce's, on the session bus, the first that is there and offers the
// method with the expected arguments (asked of its introspection first, so
// that another program that took the name is not called blindly). Nothing
// is started on demand. Every call is asynchronous; what became of the
// request comes once, as finished().
class DesktopSessionEnd : public QObject {
    Q_OBJECT
public:
    explicit DesktopSessionEnd(const QDBusConnection& bus, QObject* parent = nullptr);

    // Starts the request; ignored while one is under way.
    void Request();
    bool Busy() const { return m_busy; }

    // How long each introspection and call may take. A session manager that
    // took the call but did not answer within it counts as asked: one that
    // is ending the session may well answer late or not at all.
    static constexpr int kCallTimeoutMs = 3000;

    // What each session manager is asked, for the tests and the log.
    struct Manager {
        SessionManagerKind kind;
        const char* service;
        const char* path;
        const char* interface;
        const char* method;
        const char* inSignature;
    };
    static const Manager kManagers[3];

signals:
    void finished(SessionEndReport report);

private:
    void Introspect(std::size_t index);
    void OnIntrospected(std::size_t index, QDBusPendingCallWatcher* watcher);
    void Call(std::size_t index);
    void OnCalled(std::size_t index, QDBusPendingCallWatcher* watcher);
    void Finish(SessionEndReport report);

    QDBusConnection m_bus;
    bool m_busy = false;
};

// Whether an introspection's XML has interface.method taking exactly the
// arguments of inSignature (D-Bus type codes, in order).
bool IntrospectionOffers(const QString& xml, const QString& interface, const QString& method,
                         const QString& inSignature);

Q_DECLARE_METATYPE(SessionEndReport)
