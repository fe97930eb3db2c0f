#include "desktop/DeferredDesktopShell.h"

#include <QTimer>
#include <utility>

#include "status/CStatusDlg.h"

DeferredDesktopShell::DeferredDesktopShell(
    CStatusDlg& window, BusFactory bus, QObject* parent,
    std::function<DesktopNotifier::Clock::time_point()> clock)
    : QObject(parent), m_window(window), m_bus(std::move(bus)), m_clock(std::move(clock)) {
    m_window.SetNoticeListener(this);
    // Queued: the frame is on the screen before the bus is touched.
    connect(&m_window, &CStatusDlg::firstPainted, this, &DeferredDesktopShell::SetUpShell,
            Qt::QueuedConnection);
    QTimer::singleShot(kLatestSetUp, this, &DeferredDesktopShell::SetUpShell);
}

DeferredDesktopShell::~DeferredDesktopShell() {
    if (m_shell) {
        m_shell.reset();  // stops listening itself
    } else {
        m_window.SetNoticeListener(nullptr);
    }
}

void DeferredDesktopShell::OnNoticeChange(const NoticeChange& change, const NoticeState&) {
    if (m_waiting.size() == kMaxWaitingChanges) {
        m_waiting.pop_front();
    }
    m_waiting.push_back(change);
}

void DeferredDesktopShell::SetUpShell() {
    if (m_shell) {
        return;
    }
    // The shell listens to the window from here on; the tray starts from the
    // state the window shows now.
    m_shell = std::make_unique<DesktopShell>(m_window, m_bus(), nullptr, m_clock);
    connect(m_shell.get(), &DesktopShell::showRequested, this,
            &DeferredDesktopShell::showRequested);
    for (const std::deque<NoticeChange> waiting = std::exchange(m_waiting, {});
         const NoticeChange& change : waiting) {
        m_shell->OnNoticeChange(change, m_window.State());
    }
    emit shellReady();
}
