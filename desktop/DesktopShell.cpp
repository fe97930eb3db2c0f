#include "desktop/DesktopShell.h"

#include "link/SessionEndReport.h"
#include "link/SettingsRecord.h"
#include "status/CStatusDlg.h"

DesktopShell::DesktopShell(CStatusDlg& window, const QDBusConnection& bus, QObject* parent,
                           std::function<DesktopNotifier::Clock::time_point()> clock)
    : QObject(parent),
      m_window(window),
      m_notifier(bus, this, std::move(clock)),
      m_tray(window, this),
      m_sessionEnd(bus, this) {
    connect(&m_notifier, &DesktopNotifier::showRequested, this, &DesktopShell::showRequested);
    connect(&m_tray, &CTrayIcon::showRequested, this, &DesktopShell::showRequested);
    connect(&m_sessionEnd, &DesktopSessionEnd::finished, this,
            [](SessionEndReport report) { SendSessionEndReport(report); });
    // Qt puts the icon up when a tray is there, also one that comes later.
    m_tray.show();
    m_window.SetNoticeListener(this);
}

// The destructor's body runs before the members go, so listening ends first.
DesktopShell::~DesktopShell() { m_window.SetNoticeListener(nullptr); }

void DesktopShell::OnNoticeChange(const NoticeChange& change, const NoticeState& state) {
    m_notifier.OnNoticeChange(change, state.Figures());
    m_tray.OnNoticeChange(change, state);
    // The window's copy of the settings: fetched at start, and what its
    // settings dialog last sent.
    if (m_sessionEndTiming.OnNoticeChange(change, TheSettingsRecord().autoSaveFiles() != 0)) {
        m_sessionEnd.Request();
    }
}
