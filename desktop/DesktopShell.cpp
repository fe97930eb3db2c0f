#include "desktop/DesktopShell.h"

#include "status/CStatusDlg.h"

DesktopShell::DesktopShell(CStatusDlg& window, const QDBusConnection& bus, QObject* parent,
                           std::function<DesktopNotifier::Clock::time_point()> clock)
    : QObject(parent), m_window(window), m_notifier(bus, this, std::move(clock)) {
    connect(&m_notifier, &DesktopNotifier::showRequested, this, &DesktopShell::showRequested);
    m_window.SetNoticeListener(this);
}

DesktopShell::~DesktopShell() { m_window.SetNoticeListener(nullptr); }

void DesktopShell::OnNoticeChange(const NoticeChange& change, const NoticeState&) {
    m_notifier.OnNoticeChange(change);
}
