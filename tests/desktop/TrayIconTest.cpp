// The tray icon on the offscreen platform (which has no tray): its picture
// and tool tip per state from real notices through the real window, the
// click, and its menu's actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <set>

#include "app/CStatusApp.h"
#include "desktop/DesktopShell.h"
#include "link/ServiceCodes.h"
#include "status/CStatusDlg.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

namespace {

// Both sides of a comparison go through the same format, since QImage compares the format as well
// as the pixels.
QImage Pixels(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Puts the real window and its desktop shell in front of a fake service. Notices are fed in by
// hand and the poll tick is called directly, so the tests don't depend on the timer's pace.
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands in for running a dialog: it notes the class name and returns Rejected at once, so
        // a menu action that opens a dialog cannot block the test.
        CStatusDlg::SetModalRunnerForTesting([this](QDialog& dialog) {
            m_modals.append(QString::fromUtf8(dialog.metaObject()->className()));
            return int(QDialog::Rejected);
        });
        m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
        m_dlg->OnInitDialog();
        // No bus: the notifications stay away, the tray works on its own.
        m_desktop = std::make_unique<DesktopShell>(
            *m_dlg, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                  QStringLiteral("pw-tray-test")));
    }
    // The shell was built on a reference to the window, so it goes first. The runner captures this
    // fixture and is cleared before the fixture ends.
    void TearDown() override {
        m_desktop.reset();
        m_dlg.reset();
        CStatusDlg::SetModalRunnerForTesting({});
    }
    // Sends all the notices first and then makes one tick, so the checks see their combined
    // result. An empty list still makes the tick.
    void Notices(std::initializer_list<std::vector<std::uint8_t>> notices) {
        for (const auto& notice : notices) {
            pwtest::SendNotice(notice);
        }
        m_dlg->OnTimer(TIMER_POLL);
    }
    // Compares the full text including the mnemonic's ampersand, and gives null when no action
    // matches.
    QAction* MenuAction(const QString& text) {
        for (QAction* action : m_desktop->Tray().contextMenu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }

    // Declaration order counts here: the directories must exist before the variables that name
    // them, and the variables must be set before the service and the window are made. Destruction
    // runs the other way round.
    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_homeEnv{"PYLONWATCH_HOME", m_home.str()};
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    pwtest::FakeService m_service{pwtest::RecordWithHost(192, 168, 1, 10)};
    QStringList m_modals;
    std::unique_ptr<CStatusDlg> m_dlg;
    std::unique_ptr<DesktopShell> m_desktop;
};

TEST_F(TrayIconTest, PictureAndToolTipFollowTheState) {
    using pwtest::ConnectionNotice;
    using pwtest::CountdownNotice;
    using pwtest::EventNotice;
    const QString host = QStringLiteral("Pylonwatch\nHost: 192.168.1.10\nState: ");
    // The steps build on each other, as one window goes through them all. The times are hours,
    // minutes and seconds: 3725 is 3600 + 2 * 60 + 5, shown as 01:02:05, and 61 is shown as
    // 00:01:01. After the UPS is lost the tool tip has no time line any more.
    const struct {
        std::initializer_list<std::vector<std::uint8_t>> notices;
        TrayState state;
        QString toolTip;
    } steps[] = {
        {{}, TrayState::Normal, host + QStringLiteral("Normal")},
        {{ConnectionNotice(1), EventNotice(EVT_AC_FAILURE), CountdownNotice(3725)},
         TrayState::OnBattery, host + QStringLiteral("On battery\nTime left: 01:02:05")},
        {{EventNotice(EVT_BATTERY_LOW), CountdownNotice(61)}, TrayState::BatteryLow,
         host + QStringLiteral("Battery low\nTime left: 00:01:01")},
        {{EventNotice(EVT_UPS_LOST)}, TrayState::UpsLost, host + QStringLiteral("UPS lost")},
        {{EventNotice(EVT_UPS_RECOVERED)}, TrayState::Normal, host + QStringLiteral("Normal")},
        {{ConnectionNotice(0)}, TrayState::Disconnected, host + QStringLiteral("Disconnected")},
    };
    std::set<TrayState> seen;
    for (const auto& step : steps) {
        Notices(step.notices);
        CTrayIcon& tray = m_desktop->Tray();
        SCOPED_TRACE(TrayStateText(step.state));
        EXPECT_EQ(tray.State(), step.state);
        EXPECT_EQ(tray.toolTip(), step.toolTip);
        for (int size : {16, 22, 32}) {
            const QImage shown = Pixels(tray.icon(), size);
            // Two null images compare equal, so without this a missing picture could pass the
            // comparisons below.
            ASSERT_FALSE(shown.isNull());
            EXPECT_EQ(shown, Pixels(CTrayIcon::Picture(step.state), size));
            // Also compared with the resource itself, because the tray and Picture() could agree
            // on the same wrong image.
            EXPECT_EQ(shown, QImage(QStringLiteral(":/icons/tray-%1-%2.png")
                                        .arg(QLatin1String(TrayStateName(step.state)))
                                        .arg(size))
                                 .convertToFormat(QImage::Format_ARGB32));
        }
        seen.insert(step.state);
    }
    // Normal comes twice in the six steps and the set keeps it once. This fails when a state is
    // added to kTrayStates without a step here.
    EXPECT_EQ(seen.size(), std::size(kTrayStates));
    // Five different pictures.
    for (TrayState a : kTrayStates) {
        for (TrayState b : kTrayStates) {
            if (a != b) {
                EXPECT_NE(Pixels(CTrayIcon::Picture(a), 22), Pixels(CTrayIcon::Picture(b), 22))
                    << TrayStateText(a) << " / " << TrayStateText(b);
            }
        }
    }
}

TEST_F(TrayIconTest, ClickMinimisesAShownWindowAndAsksForAHiddenOne) {
    CTrayIcon& tray = m_desktop->Tray();
    QSignalSpy shows(m_desktop.get(), &DesktopShell::showRequested);
    m_dlg->show();
    // The platform has no tray to click on, so the signal is emitted by hand.
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(m_dlg->isMinimized());
    EXPECT_EQ(shows.count(), 0);
    // The window is now minimised, which counts as hidden: the same click asks for it to be shown.
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(shows.count(), 1);
    // Context is the request for the menu. It must neither ask for the window nor change the
    // count.
    emit tray.activated(QSystemTrayIcon::Context);
    EXPECT_EQ(shows.count(), 1);
}

TEST_F(TrayIconTest, MenuShowsEventLogHistorySettingsAndQuits) {
    CTrayIcon& tray = m_desktop->Tray();
    QStringList texts;
    for (QAction* action : tray.contextMenu()->actions()) {
        if (!action->isSeparator()) {
            texts.append(action->text());
        }
    }
    // Checks the order as well as the texts; separators were left out above.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("&Show"), QStringLiteral("&Event Log"),
                                  QStringLiteral("&History..."), QStringLiteral("Se&ttings..."),
                                  QStringLiteral("&Quit")}));
    QSignalSpy shows(m_desktop.get(), &DesktopShell::showRequested);
    // The window has to be visible from here on, or the wait for it to disappear after Quit would
    // pass without Quit doing anything.
    m_dlg->show();

    MenuAction(QStringLiteral("&Show"))->trigger();
    EXPECT_EQ(shows.count(), 1);

    // Without this wait a start-up request could arrive late and be taken for the one that the
    // menu sends. With two already in, the third must be the event log's.
    m_service.WaitForRequests(2);  // the start-up exchanges
    MenuAction(QStringLiteral("&Event Log"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_service.Codes().size() == 3; }, 5000));
    EXPECT_EQ(m_service.Codes().back(), SVC_GET_EVENT_LOG);

    MenuAction(QStringLiteral("&History..."))->trigger();
    // The action may open its dialog later from the event loop, so the test waits for the runner
    // to note it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_modals.isEmpty(); }, 5000));
    EXPECT_EQ(m_modals, QStringList{QStringLiteral("CHistoryDlg")});
    // Show made the count 1, and Event Log and History together add just one more. Settings then
    // brings it to 3.
    EXPECT_EQ(shows.count(), 2);

    MenuAction(QStringLiteral("Se&ttings..."))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return m_modals.size() == 2; }, 5000));
    EXPECT_EQ(m_modals.back(), QStringLiteral("CSettingsDlg"));
    EXPECT_EQ(shows.count(), 3);

    MenuAction(QStringLiteral("&Quit"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !m_dlg->isVisible(); }, 5000));
    // Quitting must stop the polling too, not just hide the window.
    EXPECT_FALSE(m_dlg->IsPollTimerActive());
}

}  // namespace

namespace {

// The tray icon is a window of its own (an X11 tray embeds it): the status
// window's modal run must leave it able to take clicks.
TEST_F(TrayIconTest, StatusWindowRunLeavesOtherWindowsClickable) {
    QWidget other;
    other.resize(40, 40);
    other.show();
    // The click below goes through the native window handle, so the window must really be on the
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    struct PressCounter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            presses += event->type() == QEvent::MouseButtonPress ? 1 : 0;
            // False passes the event on, so counting doesn't change how the widget handles it.
            return false;
        }
    } counter;
    other.installEventFilter(&counter);
    // Queued before the run because RunStatusWindow() returns only once the window is closed. The
    // shot fires inside that run, clicks the middle of the 40 by 40 window and then closes the
    // status window. The captured locals are still alive, as the run ends before they do.
    QTimer::singleShot(0, m_dlg.get(), [&] {
        // Through the window system, where a modal window blocks the others.
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
        m_dlg->OnBtnClose();
    });
    CStatusApp::RunStatusWindow(*m_dlg);
    // A status window that blocked the others would leave this at 0.
    EXPECT_EQ(counter.presses, 1);
}

}  // namespace
