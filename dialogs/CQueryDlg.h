#pragma once

#include <netinet/in.h>
#include <QDialog>
#include <QTimer>

#include "link/SenderCheck.h"
#include "link/ServiceCodes.h"
#include "link/UdpSocket.h"

class CSettingsDlg;
class CWaitDlg;
class QPushButton;
class QTreeWidget;

// The host query dialog (template 204): asks the service for the hosts it
// finds, lists the answers it gets on QUERY_PORT, and on Connect puts the
// chosen address into the settings dialog's host edit.
class CQueryDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TIMER_HOST_POLL = 10;   // every 1000 ms: read the host list
    static constexpr int TIMER_WAIT_ONCE = 101;  // once after 1000 ms: the wait window

    // The settings dialog becomes the parent and receives the chosen host; it
    // may be null (then Connect only closes). Binds the query port, starts the
    // timers and sends the first request.
    explicit CQueryDlg(CSettingsDlg* settingsDlg);
    ~CQueryDlg() override;

    void OnTimer(int id);
    void OnRefresh();
    void OnOK();

    // SVC_QUERY_HOSTS to the service; the answer comes to QUERY_PORT.
    void RequestHosts();
    // Reads at most one waiting datagram; a host list from the local machine
    // replaces the rows. True when a datagram was read (used or dropped).
    bool ReadHostList();
    // The wait window with the wait cursor, Refresh greyed, for
    // m_nWaitMilliseconds, blocking like the service's own pause; from
    // Refresh it also clears the list and asks again.
    void ShowWaitWindow(bool fromRefresh);

    // How long the wait window blocks; tests shorten it.
    int m_nWaitMilliseconds = 6000;

    CWaitDlg* m_pWaitDlg = nullptr;  // only while the wait window shows
    UdpSocket m_socket;              // QUERY_PORT, else a port of its own; closed with the dialog
    sockaddr_in m_addr{};            // the sender of the last datagram read
    // Host lists count only from a socket of a believed account.
    SenderCheck m_senders{QUERY_PORT};
    QTreeWidget* m_lstHosts = nullptr;
    QPushButton* m_btnRefresh = nullptr;
    CSettingsDlg* m_pSettingsDlg = nullptr;

    // Number of wait windows shown so far (each is its own CWaitDlg).
    int WaitWindowsShown() const { return m_nWaitWindowsShown; }

protected:
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Shutdown();

    QTimer m_timerHostPoll;
    QTimer m_timerWaitOnce;
    bool m_bWaiting = false;
    int m_nWaitWindowsShown = 0;
};
