#pragma once

#include <QDBusConnection>
#include <QObject>

#include "desktop/CTrayIcon.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/DesktopSessionEnd.h"
#include "desktop/SessionEndTiming.h"
#include "status/NoticeListener.h"

class CStatusDlg;

// What the status window shows, told to the rest of the desktop: the
// notifications, and the tray icon where there is a tray; shortly before a
// countdown's zero, when the settings ask the applications' files to be
// saved, the session is asked to end (SessionEndTiming), and the service is
// told what became of it. Listens to the window's notices from construction
// to destruction.
class DesktopShell : public QObject, public INoticeListener {
    Q_OBJECT
public:
    DesktopShell(CStatusDlg& window, const QDBusConnection& bus, QObject* parent = nullptr,
                 std::function<DesktopNotifier::Clock::time_point()> clock = {});
    ~DesktopShell() override;

    void OnNoticeChange(const NoticeChange& change, const NoticeState& state) override;

    DesktopNotifier& Notifier() { return m_notifier; }
    CTrayIcon& Tray() { return m_tray; }
    DesktopSessionEnd& SessionEnd() { return m_sessionEnd; }

signals:
    // The user asked for the status window (a notification's "Show", the
    // tray's click or its menu).
    void showRequested();

private:
    CStatusDlg& m_window;
    DesktopNotifier m_notifier;
    CTrayIcon m_tray;
    SessionEndTiming m_sessionEndTiming;
    DesktopSessionEnd m_sessionEnd;
};
