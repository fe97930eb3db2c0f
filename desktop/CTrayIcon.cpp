/*
 * Keeps a tray icon in step with the status window and passes the user's clicks back to it. A
 * notice change updates the kept time left and state, and Refresh then builds the picture and tool
 * tip from these two, the host in the settings record and the window's current state. In the other
 * direction, a click or a menu entry leads to the showRequested signal or to a call of one of the
 * window's own methods.
 */
#include "desktop/CTrayIcon.h"

#include <QApplication>
#include <QMetaObject>

#include "desktop/NotificationPolicy.h"
#include "link/SettingsRecord.h"
#include "res/Bitmaps.h"
#include "status/CStatusDlg.h"

QIcon CTrayIcon::Picture(TrayState state) {
    static QHash<int, QIcon> cache;
    auto it = cache.find(static_cast<int>(state));
    if (it == cache.end()) {
        // arg() runs before the second piece is appended, so the later %1 survives in the pattern
        // handed to LoadPngIcon: a state named x gives :/icons/tray-x-%1.png.
        const QString pattern = QStringLiteral(":/icons/tray-%1-").arg(
                                    QLatin1String(TrayStateName(state))) +
                                QStringLiteral("%1.png");
        it = cache.insert(static_cast<int>(state),
                          LoadPngIcon(pattern, {16, 22, 24, 32, 48, 64}));
    }
    return *it;
}

CTrayIcon::CTrayIcon(CStatusDlg& window, QObject* parent)
    : QSystemTrayIcon(parent), m_window(window) {
    m_menu.addAction(QStringLiteral("&Show"), this, [this] { emit showRequested(); });
    m_menu.addAction(QStringLiteral("&Event Log"), this,
                     [this] { RunWindowAction(&CStatusDlg::OnBtnEventLog, false); });
    m_menu.addAction(QStringLiteral("Se&ttings..."), this,
                     [this] { RunWindowAction(&CStatusDlg::OnBtnSettings, true); });
    m_menu.addSeparator();
    m_menu.addAction(QStringLiteral("&Quit"), this,
                     [this] { RunWindowAction(&CStatusDlg::OnBtnClose, false); });
    setContextMenu(&m_menu);
    connect(this, &QSystemTrayIcon::activated, this, &CTrayIcon::OnActivated);
    // The host may have changed in the settings since the last notice.
    connect(&m_menu, &QMenu::aboutToShow, this, &CTrayIcon::Refresh);
    // No notice has reached the tray yet, so the first state is read from the window;
    // m_secondsLeft stays empty until a countdown change arrives.
    const NoticeState& state = m_window.State();
    m_state = TrayStateOf(state.m_bConnected, state.m_bUpsLost, state.m_bAcFailure,
                          state.m_bBatteryLow);
    Refresh();
}

void CTrayIcon::OnNoticeChange(const NoticeChange& change, const NoticeState& state) {
    FollowTimeLeft(m_secondsLeft, change);
    m_state = TrayStateOf(state.m_bConnected, state.m_bUpsLost, state.m_bAcFailure,
                          state.m_bBatteryLow);
    Refresh();
}

void CTrayIcon::Refresh() {
    setIcon(Picture(m_state));
    const std::string host = HostAddressText(TheSettingsRecord().hostAddress());
    const NoticeState& state = m_window.State();
    // A service that says nothing of the UPS gets the tooltip it always had.
    const std::string tip =
        state.FiguresKnown()
            ? TrayToolTip(host, m_state, m_secondsLeft, state.Figures(), state.Identity().source)
            : TrayToolTip(host, m_state, m_secondsLeft);
    setToolTip(QString::fromUtf8(tip));
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) {
        return;
    }
    if (m_window.isVisible() && !m_window.isMinimized()) {
        m_window.OnBtnMinimize();
    } else {
        emit showRequested();
    }
}

void CTrayIcon::RunWindowAction(void (CStatusDlg::*action)(), bool showWindow) {
    // The window itself may be the active modal widget; that does not block its own action.
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &m_window) {
        modal->raise();
        modal->activateWindow();
        return;
    }
    if (showWindow) {
        // A dialog comes up over its window, so the window comes first.
        emit showRequested();
    }
    // The window is the call's context object, so Qt drops the call if the window is destroyed
    // before the event loop gets to it.
    QMetaObject::invokeMethod(
        &m_window, [this, action] { (m_window.*action)(); }, Qt::QueuedConnection);
}
