#pragma once

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

#include "desktop/DesktopShell.h"
#include "status/NoticeListener.h"

class CStatusDlg;

// The desktop shell, set up only once the status window has painted itself
// for the first time: connecting to the session bus and looking for a tray
// cost time that the window's first frame should not wait for. A window that
// is not painted soon (mapped on a workspace out of sight, say) gets its
// shell kLatestSetUp after start all the same. Until then it keeps the
// window's notice changes and hands them on, in order, once the shell is up,
// so a notice that came early is still notified.
class DeferredDesktopShell : public QObject, public INoticeListener {
    Q_OBJECT
public:
    using BusFactory = std::function<QDBusConnection()>;
    // bus is called once, when the shell is set up.
    DeferredDesktopShell(CStatusDlg& window, BusFactory bus, QObject* parent = nullptr,
                         std::function<DesktopNotifier::Clock::time_point()> clock = {});
    ~DeferredDesktopShell() override;

    void OnNoticeChange(const NoticeChange& change, const NoticeState& state) override;

    // The shell once it is set up, else nullptr.
    DesktopShell* Shell() { return m_shell.get(); }

    static constexpr std::chrono::seconds kLatestSetUp{5};
    // At most this many changes wait for the shell; beyond, the oldest go.
    static constexpr std::size_t kMaxWaitingChanges = 256;

signals:
    // The shell is set up (and has been told the changes that waited).
    void shellReady();
    // The user asked for the status window (see DesktopShell::showRequested).
    void showRequested();

private:
    void SetUpShell();

    CStatusDlg& m_window;
    BusFactory m_bus;
    std::function<DesktopNotifier::Clock::time_point()> m_clock;
    std::deque<NoticeChange> m_waiting;
    std::unique_ptr<DesktopShell> m_shell;
};
