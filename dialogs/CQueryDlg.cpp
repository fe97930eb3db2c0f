#include "dialogs/CQueryDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWindow>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

#include "dialogs/CSettingsDlg.h"
#include "dialogs/CWaitDlg.h"
#include "dialogs/HostList.h"
#include "dialogs/TemplateDialog.h"
#include "link/LocalSender.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceLink.h"
#include "platform/NamedEvent.h"

CQueryDlg::CQueryDlg(CSettingsDlg* settingsDlg)
    : QDialog(settingsDlg), m_pSettingsDlg(settingsDlg) {
    const QHash<int, QWidget*> controls = BuildDialogFromTemplate(this, IDD_QUERY);
    m_lstHosts = qobject_cast<QTreeWidget*>(controls.value(1030));
    m_btnRefresh = qobject_cast<QPushButton*>(controls.value(1003));
    // The list's label may run on over the list's width when this machine's
    // font makes it wider than its place.
    for (QLabel* label : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        WidenLabelToFit(label, m_lstHosts->geometry().right() + 1);
    }
    connect(m_btnRefresh, &QPushButton::clicked, this, &CQueryDlg::OnRefresh);
    connect(qobject_cast<QPushButton*>(controls.value(IDOK)), &QPushButton::clicked, this,
            &CQueryDlg::OnOK);
    connect(qobject_cast<QPushButton*>(controls.value(IDCANCEL)), &QPushButton::clicked, this,
            &QDialog::reject);

    // One column without heading, as wide as the list; whole rows selected.
    m_lstHosts->setColumnCount(1);
    m_lstHosts->setHeaderLabels({QString()});
    m_lstHosts->header()->setStretchLastSection(true);
    m_lstHosts->setSelectionBehavior(QAbstractItemView::SelectRows);

    // Another program may hold the port: then a port the kernel gives, on
    // 127.0.0.1, takes the list, since the query is sent from this socket
    // and the service answers to it.
    m_addr.sin_family = AF_INET;
    m_addr.sin_port = htons(QUERY_PORT);
    m_addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!m_socket.Bind(QUERY_PORT) && !m_socket.Bind(0, INADDR_LOOPBACK)) {
        m_socket.Close();
    }
    if (m_socket.IsOpen()) {
        m_senders.SetReceiverPort(m_socket.LocalPort());
    }

    m_timerHostPoll.setInterval(1000);
    m_timerWaitOnce.setInterval(1000);
    connect(&m_timerHostPoll, &QTimer::timeout, this, [this] { OnTimer(TIMER_HOST_POLL); });
    connect(&m_timerWaitOnce, &QTimer::timeout, this, [this] { OnTimer(TIMER_WAIT_ONCE); });
    m_timerHostPoll.start();
    m_timerWaitOnce.start();

    RequestHosts();
}

CQueryDlg::~CQueryDlg() {
    Shutdown();
}

void CQueryDlg::Shutdown() {
    m_timerHostPoll.stop();
    m_timerWaitOnce.stop();
    m_socket.Close();
}

void CQueryDlg::done(int result) {
    Shutdown();
    QDialog::done(result);
}

void CQueryDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_lstHosts->setColumnWidth(0, m_lstHosts->viewport()->width());
}

void CQueryDlg::RequestHosts() {
    if (m_socket.IsOpen()) {
        SendServiceCodeFrom(m_socket, SVC_QUERY_HOSTS);
    } else {
        SendServiceCode(SVC_QUERY_HOSTS);
    }
}

void CQueryDlg::OnTimer(int id) {
    if (id == TIMER_HOST_POLL) {
        ReadHostList();
        if (g_hQuitEvent && g_hQuitEvent->IsSet()) {
            QCoreApplication::exit(0);
        }
    } else if (id == TIMER_WAIT_ONCE) {
        if (m_bWaiting) {
            return;  // a Refresh wait is running: show ours right after it
        }
        m_timerWaitOnce.stop();
        ShowWaitWindow(false);
        activateWindow();
    }
}

bool CQueryDlg::ReadHostList() {
    if (!m_socket.IsOpen() || !m_socket.WaitReadable(std::chrono::microseconds(0))) {
        return false;
    }
    std::array<std::uint8_t, QUERY_BUFFER_SIZE> buffer{};
    const auto received = m_socket.ReceiveFrom(buffer);
    if (!received) {
        return false;
    }
    m_addr = received->sender;
    if (!IsLocalSender(received->sender) || ReadInt32LE(buffer.data()) != SVC_HOST_LIST) {
        return true;
    }
    // One datagram per tick: each sender is asked about afresh.
    m_senders.Forget();
    if (const SenderCheck::Verdict verdict = m_senders.Check(received->sender);
        verdict != SenderCheck::Verdict::Trusted) {
        m_senders.CountDropped(verdict);
        if (const auto report = m_senders.DueReport(std::chrono::steady_clock::now())) {
            std::fprintf(stderr, "pylonwatch: %s\n", report->c_str());
        }
        return true;
    }
    m_lstHosts->clear();
    for (const std::string& row : HostListRows(buffer)) {
        m_lstHosts->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(row)}));
    }
    m_lstHosts->viewport()->update();
    return true;
}

void CQueryDlg::ShowWaitWindow(bool fromRefresh) {
    if (m_bWaiting) {
        return;
    }
    m_bWaiting = true;
    QElapsedTimer elapsed;
    elapsed.start();

    m_btnRefresh->setEnabled(false);
    m_pWaitDlg = new CWaitDlg(this);
    ++m_nWaitWindowsShown;
    m_pWaitDlg->move(frameGeometry().center() - m_pWaitDlg->rect().center());
    m_pWaitDlg->show();
    m_pWaitDlg->raise();
    m_pWaitDlg->activateWindow();
    // Let the window come up and paint before the thread stops; user input
    // stays queued. A bounded number of rounds: the wait goes on regardless.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
        if (m_pWaitDlg->windowHandle() != nullptr && m_pWaitDlg->windowHandle()->isExposed()) {
            break;
        }
    }
    m_pWaitDlg->repaint();

    if (fromRefresh) {
        m_lstHosts->clear();
        m_lstHosts->repaint();
        RequestHosts();
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const qint64 left = m_nWaitMilliseconds - elapsed.elapsed();
    if (left > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
    }
    QApplication::restoreOverrideCursor();

    delete m_pWaitDlg;
    m_pWaitDlg = nullptr;
    m_btnRefresh->setEnabled(true);
    m_bWaiting = false;
    // The wait window held the activation; without a window manager to pass
    // it back to its owner, the keyboard would reach no window.
    if (isVisible()) {
        activateWindow();
    }
}

void CQueryDlg::OnRefresh() {
    ShowWaitWindow(true);
}

void CQueryDlg::OnOK() {
    for (int i = 0; i < m_lstHosts->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_lstHosts->topLevelItem(i);
        if (item->isSelected()) {
            if (m_pSettingsDlg != nullptr && m_pSettingsDlg->m_edtHost != nullptr) {
                m_pSettingsDlg->m_edtHost->setText(item->text(0).mid(4));
            }
            break;
        }
    }
    QDialog::accept();
}
