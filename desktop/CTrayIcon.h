#pragma once

#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/TrayStatus.h"
#include "status/NoticeListener.h"

class CStatusDlg;

// The tray icon: its picture and tool tip follow what the status window
// shows; a click shows or minimises the window; its menu holds Show, Event
// Log, History, Settings and Quit. Where the desktop has no tray it is simply never
// seen, and everything else works as before.
class CTrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    explicit CTrayIcon(CStatusDlg& window, QObject* parent = nullptr);

    void OnNoticeChange(const NoticeChange& change, const NoticeState& state);
    TrayState State() const { return m_state; }
    // The picture of a state, at every tray size.
    static QIcon Picture(TrayState state);

signals:
    // The user asked for the status window.
    void showRequested();

private:
    void OnActivated(QSystemTrayIcon::ActivationReason reason);
    // Runs a button's action of the window after the menu has closed, unless
    // a dialog of the program is open: that one is brought forward instead.
    void RunWindowAction(void (CStatusDlg::*action)(), bool showWindow);
    void Refresh();

    CStatusDlg& m_window;
    QMenu m_menu;
    TrayState m_state = TrayState::Normal;
    std::optional<std::int32_t> m_secondsLeft;
};
