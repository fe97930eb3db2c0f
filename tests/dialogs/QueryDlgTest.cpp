#include "dialogs/CQueryDlg.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <chrono>
#include <vector>

#include "dialogs/CSettingsDlg.h"
#include "dialogs/CWaitDlg.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/UdpSocket.h"
#include "platform/NamedEvent.h"
#include "tests/dialogs/ClippedTexts.h"
#include "tests/dialogs/HostListBytes.h"
#include "tests/support/TempDir.h"

namespace {

using Entry = HostEntry;

// The announced count is separate from the entries, so a test can claim more or fewer hosts than
// it sends, such as 40 with a single entry.
std::vector<std::uint8_t> Datagram(std::int32_t code, std::uint32_t count,
                                   const std::vector<Entry>& entries) {
    return HostListBytes(code, count, entries);
}

// Follows list order, so comparing the result checks the position of each row as well as its text.
QStringList Rows(const CQueryDlg& dlg) {
    QStringList rows;
    for (int i = 0; i < dlg.m_lstHosts->topLevelItemCount(); ++i) {
        rows << dlg.m_lstHosts->topLevelItem(i)->text(0);
    }
    return rows;
}

// The dialog holds the real query port; datagrams come from a real socket on
// loopback, as the service sends them.
class QueryDlg : public testing::Test {
protected:
    // The thread blocks while the wait window is up, so 20 ms keeps the tests that open it short.
    QueryDlg() : m_dlg(&m_settings) { m_dlg.m_nWaitMilliseconds = 20; }

    // Sends to the query port and runs one host poll tick once it arrived.
    void SendAndTick(const std::vector<std::uint8_t>& bytes) {
        // A failed ASSERT leaves only this helper, not the calling test, whose row checks then run
        // against a list no tick has changed.
        ASSERT_TRUE(m_sender.SendTo(bytes, "127.0.0.1", QUERY_PORT));
        // The tick is called directly, not awaited, so the datagram has to be there already. Five
        // seconds is only the upper limit of the wait.
        ASSERT_TRUE(m_dlg.m_socket.WaitReadable(std::chrono::seconds(5)));
        m_dlg.OnTimer(CQueryDlg::TIMER_HOST_POLL);
    }
    // Adds to the selection without clearing it, so repeated calls build a multiple selection in
    // the order of the calls.
    void Select(std::initializer_list<int> rows) {
        for (const int row : rows) {
            m_dlg.m_lstHosts->topLevelItem(row)->setSelected(true);
        }
    }

    // The order of these members matters. m_dlg is a Qt child of m_settings; declared later, it is
    // destroyed first and detaches itself, so the parent's destructor never tries to delete an
    // object that is not on the heap.
    CSettingsDlg m_settings;
    CQueryDlg m_dlg;
    UdpSocket m_sender;
};

TEST_F(QueryDlg, BuiltFromItsTemplate) {
    EXPECT_EQ(m_dlg.windowTitle(), QStringLiteral("Connection Query"));
    EXPECT_EQ(m_dlg.parentWidget(), &m_settings);
    EXPECT_EQ(m_dlg.m_pSettingsDlg, &m_settings);
    EXPECT_EQ(m_dlg.m_btnRefresh->text(), QStringLiteral("&Refresh"));
    EXPECT_EQ(m_dlg.m_lstHosts->columnCount(), 1);
    EXPECT_TRUE(m_dlg.m_lstHosts->isHeaderHidden());
    EXPECT_EQ(m_dlg.m_lstHosts->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(m_dlg.m_lstHosts->accessibleName(), QStringLiteral("Available list:"));
    // The dialog has not been shown yet: the port is bound during construction.
    EXPECT_TRUE(m_dlg.m_socket.IsOpen());
    EXPECT_EQ(m_dlg.m_socket.LocalPort(), QUERY_PORT);
    m_dlg.show();
    EXPECT_EQ(ClippedTexts(&m_dlg), QStringList{});
    CWaitDlg wait(&m_dlg);
    wait.show();
    EXPECT_EQ(ClippedTexts(&wait), QStringList{});
}

// Each accepted datagram replaces the whole list. The first number of an entry picks the letter: 1
// gives S, 2 gives N and 3 gives a question mark, while the entry with 5 makes no row, so three
// entries become two rows here.
TEST_F(QueryDlg, HostListsFromTheServiceBecomeRows) {
    SendAndTick(Datagram(SVC_HOST_LIST, 3,
                         {{1, {192, 168, 0, 10}}, {5, {1, 2, 3, 4}}, {2, {10, 0, 0, 2}}}));
    EXPECT_EQ(Rows(m_dlg),
              (QStringList{QStringLiteral("(S) 192.168.0.10"), QStringLiteral("(N) 10.0.0.2")}));
    // s_addr is in network byte order and INADDR_LOOPBACK in host order, hence the htonl.
    EXPECT_EQ(m_dlg.m_addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

    // Other codes are read and dropped; the rows stay.
    SendAndTick(Datagram(SVC_CONNECTION, 1, {{3, {9, 9, 9, 9}}}));
    EXPECT_EQ(Rows(m_dlg).size(), 2);

    // More entries announced than sent: only those sent show.
    SendAndTick(Datagram(SVC_HOST_LIST, 40, {{3, {10, 0, 0, 7}}}));
    EXPECT_EQ(Rows(m_dlg), QStringList{QStringLiteral("(?) 10.0.0.7")});

    // A count of zero empties the list.
    SendAndTick(Datagram(SVC_HOST_LIST, 0, {{1, {1, 1, 1, 1}}}));
    EXPECT_TRUE(Rows(m_dlg).isEmpty());
}

TEST_F(QueryDlg, CountAbove127ShowsTheEntriesThatFit) {
    std::vector<Entry> entries;
    for (int i = 0; i < 127; ++i) {
        entries.push_back({1, {10, 1, 0, static_cast<std::uint8_t>(i)}});
    }
    SendAndTick(Datagram(SVC_HOST_LIST, 5000, entries));
    const QStringList rows = Rows(m_dlg);
    ASSERT_EQ(rows.size(), 127);
    EXPECT_EQ(rows.last(), QStringLiteral("(S) 10.1.0.126"));
}

TEST_F(QueryDlg, OneDatagramATick) {
    ASSERT_TRUE(
        m_sender.SendTo(Datagram(SVC_HOST_LIST, 1, {{1, {1, 1, 1, 1}}}), "127.0.0.1", QUERY_PORT));
    ASSERT_TRUE(
        m_sender.SendTo(Datagram(SVC_HOST_LIST, 1, {{2, {2, 2, 2, 2}}}), "127.0.0.1", QUERY_PORT));
    ASSERT_TRUE(m_dlg.m_socket.WaitReadable(std::chrono::seconds(5)));
    m_dlg.OnTimer(CQueryDlg::TIMER_HOST_POLL);
    EXPECT_EQ(Rows(m_dlg), QStringList{QStringLiteral("(S) 1.1.1.1")});
    ASSERT_TRUE(m_dlg.m_socket.WaitReadable(std::chrono::seconds(5)));
    m_dlg.OnTimer(CQueryDlg::TIMER_HOST_POLL);
    EXPECT_EQ(Rows(m_dlg), QStringList{QStringLiteral("(N) 2.2.2.2")});
}

// The rows in selected are picked in the order given; host is the text expected in the settings
// dialog afterwards.
struct ConnectCase {
    const char* name;
    std::vector<int> selected;
    const char* host;
};

const ConnectCase kConnect[] = {
    {"NoRowLeavesTheHost", {}, "typed.before"},
    {"OneRow", {2}, "10.0.0.7"},
    {"SeveralRowsTakeTheFirstInListOrder", {2, 1}, "10.0.0.2"},
};

class QueryConnect : public QueryDlg, public testing::WithParamInterface<ConnectCase> {};

TEST_P(QueryConnect, ConnectPutsTheAddressIntoTheHostEdit) {
    // Text is put in beforehand so that the case without a row can tell an untouched edit from a
    // cleared one.
    m_settings.m_edtHost->setText(QStringLiteral("typed.before"));
    SendAndTick(Datagram(SVC_HOST_LIST, 3,
                         {{1, {192, 168, 0, 10}}, {2, {10, 0, 0, 2}}, {3, {10, 0, 0, 7}}}));
    ASSERT_EQ(Rows(m_dlg).size(), 3);
    for (const int row : GetParam().selected) {
        Select({row});
    }
    m_dlg.show();
    // Found by object name, so this string has to match the name the dialog gives the button.
    m_dlg.findChild<QPushButton*>(QStringLiteral("control1"))->click();
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_settings.m_edtHost->text(), QString::fromUtf8(GetParam().host));
    EXPECT_FALSE(m_dlg.m_socket.IsOpen());  // closed with the dialog
    // Nothing else of the settings dialog changed: it still waits for its own OK.
    EXPECT_NE(m_settings.result(), QDialog::Accepted);
}

// The returned name becomes the test's suffix, so each case name must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(QueryDlg, QueryConnect, testing::ValuesIn(kConnect),
                         [](const auto& info) { return info.param.name; });

TEST_F(QueryDlg, RefreshShowsTheWaitWindowAndClearsTheList) {
    SendAndTick(Datagram(SVC_HOST_LIST, 1, {{1, {1, 1, 1, 1}}}));
    ASSERT_EQ(Rows(m_dlg).size(), 1);
    m_dlg.show();

    // Both flags start with the opposite of the expected value, so a callback that never ran fails
    // the checks too.
    bool refreshEnabled = true;
    bool waitShown = false;
    // Runs while the wait window is up, before the thread blocks.
    QTimer::singleShot(0, &m_dlg, [&] {
        refreshEnabled = m_dlg.m_btnRefresh->isEnabled();
        waitShown = m_dlg.m_pWaitDlg != nullptr && m_dlg.m_pWaitDlg->isVisible() &&
                    m_dlg.m_pWaitDlg->windowTitle().isEmpty();
    });
    // Returns only after the wait is over. The state during it is therefore seen by the queued
    // callback, and the checks below see what is left afterwards.
    m_dlg.m_btnRefresh->click();
    EXPECT_FALSE(refreshEnabled);
    EXPECT_TRUE(waitShown);
    EXPECT_EQ(m_dlg.WaitWindowsShown(), 1);
    EXPECT_EQ(m_dlg.m_pWaitDlg, nullptr);
    EXPECT_TRUE(m_dlg.m_btnRefresh->isEnabled());
    // The override cursor belongs to the whole application, so one left behind would carry over
    // into later tests.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(Rows(m_dlg).isEmpty());
}

// A refresh does not use up the one-time wait: each of the two calls opens its own window.
TEST_F(QueryDlg, RefreshBeforeTheFirstWaitShowsTheWaitWindowTwice) {
    m_dlg.OnRefresh();
    m_dlg.OnTimer(CQueryDlg::TIMER_WAIT_ONCE);
    EXPECT_EQ(m_dlg.WaitWindowsShown(), 2);
}

TEST_F(QueryDlg, WaitWindowIsCentredWithoutCaption) {
    m_dlg.show();
    // A default QRect is invalid, so the isValid check also proves that the callback ran.
    QRect waitGeometry;
    QTimer::singleShot(0, &m_dlg, [&] { waitGeometry = m_dlg.m_pWaitDlg->geometry(); });
    m_dlg.OnTimer(CQueryDlg::TIMER_WAIT_ONCE);
    ASSERT_TRUE(waitGeometry.isValid());
    // The horizontal and vertical offsets together may reach 4 pixels, for example 2 and 2.
    EXPECT_LE((waitGeometry.center() - m_dlg.frameGeometry().center()).manhattanLength(), 4);
}

TEST_F(QueryDlg, ClosingFreesTheQueryPort) {
    m_dlg.reject();
    EXPECT_FALSE(m_dlg.m_socket.IsOpen());
    // Binding a second socket shows that the port itself is free, not merely that the dialog
    // reports its socket closed.
    UdpSocket next;
    EXPECT_TRUE(next.Bind(QUERY_PORT));
}

TEST_F(QueryDlg, EnterOnRefreshRefreshesAltAFocusesTheListEscapeCancels) {
    m_settings.m_edtHost->setText(QStringLiteral("kept"));
    m_dlg.show();
    m_dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    m_dlg.OnTimer(CQueryDlg::TIMER_WAIT_ONCE);  // the first wait, done with
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    m_dlg.m_btnRefresh->setFocus();
    QTest::keyClick(m_dlg.m_btnRefresh, Qt::Key_Return);  // Refresh, not Connect
    // The direct timer call above counted as the first window, so two means that Enter refreshed
    // once. Connecting would have closed the dialog, which the next check rules out.
    EXPECT_EQ(m_dlg.WaitWindowsShown(), 2);
    EXPECT_TRUE(m_dlg.isVisible());
    // The keyboard comes back to the dialog once the wait window is gone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    QTest::keyClick(&m_dlg, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), m_dlg.m_lstHosts);
    QTest::keyClick(m_dlg.m_lstHosts, Qt::Key_Escape);
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(m_dlg.m_socket.IsOpen());
    EXPECT_EQ(m_settings.m_edtHost->text(), QStringLiteral("kept"));
}

// The settings dialog's Query button runs the dialog modally over itself; a
// row taken with Enter lands in the host edit, and the settings dialog stays
// open for its own OK.
TEST(QueryFromSettings, QueryButtonRunsTheDialogAndEnterConnects) {
    CSettingsDlg settings;
    settings.m_values.m_notifyMinutes = 5;
    settings.m_values.m_host = "typed.before";
    // The controls are filled from m_values as the dialog opens, so the values are set before this
    // call.
    settings.show();
    UdpSocket sender;
    QWidget* queryParent = nullptr;
    int rows = 0;
    // The mouse click further down does not return while the query dialog runs modally, so this
    // work is queued first and runs inside that dialog's event loop.
    QTimer::singleShot(0, &settings, [&] {
        auto* query = qobject_cast<CQueryDlg*>(QApplication::activeModalWidget());
        // Some other modal dialog is rejected so that the click can return; queryParent then stays
        // null and the test fails instead of hanging.
        if (query == nullptr) {
            if (auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                other->reject();
            }
            return;
        }
        queryParent = query->parentWidget();
        if (sender.SendTo(Datagram(SVC_HOST_LIST, 1, {{3, {10, 0, 0, 7}}}), "127.0.0.1",
                          QUERY_PORT) &&
            query->m_socket.WaitReadable(std::chrono::seconds(5))) {
            query->OnTimer(CQueryDlg::TIMER_HOST_POLL);
        }
        rows = query->m_lstHosts->topLevelItemCount();
        if (rows > 0) {
            query->m_lstHosts->topLevelItem(0)->setSelected(true);
        }
        QTest::keyClick(query->m_lstHosts, Qt::Key_Return);
        if (query->isVisible()) {
            query->reject();  // Enter did not connect; do not leave the loop running
        }
    });
    QTest::mouseClick(settings.Control(1004), Qt::LeftButton);
    EXPECT_EQ(queryParent, &settings);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(settings.m_edtHost->text(), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(settings.isVisible());
    EXPECT_NE(settings.result(), QDialog::Accepted);
    // The edit has the new host but the stored value is still the old one, since values are read
    // back only on OK.
    EXPECT_EQ(settings.m_values.m_host, "typed.before");
}

// Another program holds the query port: the dialog listens on a port of its
// own, sends its query from there, and the answer that comes back to it is
// listed.
TEST(QueryDlgPortHeld, ListsTheAnswerOnAPortOfItsOwn) {
    UdpSocket holder;
    ASSERT_TRUE(holder.Bind(QUERY_PORT));
    UdpSocket service;
    ASSERT_TRUE(service.Bind(SERVICE_PORT, INADDR_LOOPBACK));
    CSettingsDlg settings;
    settings.m_edtHost->setText(QStringLiteral("kept"));
    CQueryDlg dlg(&settings);
    dlg.m_nWaitMilliseconds = 20;
    ASSERT_TRUE(dlg.m_socket.IsOpen());
    EXPECT_NE(dlg.m_socket.LocalPort(), QUERY_PORT);
    ASSERT_TRUE(service.WaitReadable(std::chrono::seconds(5)));
    std::array<std::uint8_t, 2048> request{};
    const auto asked = service.ReceiveFrom(request);
    ASSERT_TRUE(asked);
    EXPECT_EQ(ReadInt32LE(request.data()), SVC_QUERY_HOSTS);
    EXPECT_EQ(ntohs(asked->sender.sin_port), dlg.m_socket.LocalPort());
    ASSERT_TRUE(service.SendTo(Datagram(SVC_HOST_LIST, 1, {{3, {10, 0, 0, 9}}}), "127.0.0.1",
                               ntohs(asked->sender.sin_port)));
    ASSERT_TRUE(dlg.m_socket.WaitReadable(std::chrono::seconds(5)));
    dlg.show();
    dlg.OnTimer(CQueryDlg::TIMER_HOST_POLL);
    ASSERT_EQ(dlg.m_lstHosts->topLevelItemCount(), 1);
    EXPECT_NE(dlg.m_lstHosts->topLevelItem(0)->text(0).indexOf(QStringLiteral("10.0.0.9")), -1);
    EXPECT_FALSE(holder.WaitReadable(std::chrono::microseconds(0))) << "the holder got nothing";
}

// The quit event, set by a second copy started to close the program, ends
// every event loop from the host poll tick.
TEST(QueryDlgQuit, SignalledQuitEventEndsTheEventLoops) {
    // Declared before env, so the directory still exists for as long as the variable names it.
    pwtest::TempDir runtime;
    pwtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime.str());
    g_hQuitEvent = NamedEvent::Create(kQuitEventName);
    ASSERT_NE(g_hQuitEvent, nullptr);

    CQueryDlg dlg(nullptr);
    // The pass without the event proves that the probe works: the tick leaves the loop running and
    // the inner timer ends it with 7. With the event set, the tick ends the loop first and exec
    // returns 0.
    for (const bool set : {false, true}) {
        if (set) {
            g_hQuitEvent->Set();
        }
        QTimer::singleShot(0, &dlg, [&] {
            dlg.OnTimer(CQueryDlg::TIMER_HOST_POLL);
            // Fires only if the tick left the loop running.
            QTimer::singleShot(0, &dlg, [] { QCoreApplication::exit(7); });
        });
        // The application's own loop, as in the program (it also clears the
        // quit state when it returns, for the tests that follow).
        EXPECT_EQ(QCoreApplication::exec(), set ? 0 : 7) << "quit event set: " << set;
    }
    // The event is global and still signalled here; kept, it would make the poll tick of a later
    // test end that test's loop.
    g_hQuitEvent.reset();
}

}  // namespace
