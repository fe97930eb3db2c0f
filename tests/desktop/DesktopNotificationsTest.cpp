// Notifications from the real status window: real notices on loopback, a
// private session bus, and python3-dbusmock's notification daemon recording
// what the program asks of it.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/InstanceEndpoint.h"
#include "desktop/DeferredDesktopShell.h"
#include "desktop/DesktopShell.h"
#include "link/ServiceCodes.h"
#include "link/UpsNotices.h"
#include "status/CStatusDlg.h"
#include "tests/desktop/PrivateSessionBus.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

namespace {

using pwtest::NotifyCall;
using Clock = DesktopNotifier::Clock;

// What a Notify call should carry beyond the fixed parts.
struct Expected {
    uint replacesId;
    const char* summary;
    const char* body;
    uchar urgency;
};

QString Summary(const Expected& e) { return QString::fromLatin1(e.summary); }
QString Summary(const NotifyCall& c) { return c.summary; }

class DesktopNotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_bus = new pwtest::PrivateSessionBus(); }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_bus->IsRunning()) << "dbus-daemon did not start";
        CStatusDlg::SetWarningBoxForTesting([](QWidget*, const QString&, const QString&) {});
    }
    void TearDown() override {
        m_desktop.reset();
        m_dlg.reset();
        s_bus->StopNotificationService();
        CStatusDlg::SetWarningBoxForTesting({});
    }

    // The window and the desktop shell on a connection of its own.
    CStatusDlg& Start(const QDBusConnection& bus) {
        m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
        m_dlg->OnInitDialog();
        m_desktop = std::make_unique<DesktopShell>(*m_dlg, bus, nullptr, [this] { return m_now; });
        return *m_dlg;
    }
    void Notices(std::initializer_list<std::vector<std::uint8_t>> notices) {
        for (const auto& notice : notices) {
            pwtest::SendNotice(notice);
        }
        m_dlg->OnTimer(TIMER_POLL);
    }
    static QDBusConnection NewConnection() {
        static int n = 0;
        return s_bus->Connect(QStringLiteral("pw-test-%1").arg(++n));
    }

    static pwtest::PrivateSessionBus* s_bus;
    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_homeEnv{"PYLONWATCH_HOME", m_home.str()};
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    pwtest::FakeService m_service{pwtest::RecordWithHost(192, 168, 1, 10)};
    Clock::time_point m_now{};
    std::unique_ptr<CStatusDlg> m_dlg;
    std::unique_ptr<DesktopShell> m_desktop;
};

pwtest::PrivateSessionBus* DesktopNotificationsTest::s_bus = nullptr;

TEST_F(DesktopNotificationsTest, NoticesGiveExactlyTheExpectedNotifyCalls) {
    ASSERT_TRUE(s_bus->StartNotificationService());
    Start(NewConnection());
    using pwtest::ConnectionNotice;
    using pwtest::CountdownNotice;
    using pwtest::EventNotice;

    // Each step: the notices of one tick, then the calls they add. The first
    // "connected" line and the repeated AC failure that the window
    // suppresses give nothing; ids are the mock's, counted from 1.
    const struct {
        int secondsLater;
        std::initializer_list<std::vector<std::uint8_t>> notices;
        std::vector<Expected> calls;
    } steps[] = {
        {0, {ConnectionNotice(1), EventNotice(EVT_AC_FAILURE)}, {{0, "AC Failure", "", 2}}},
        {1, {EventNotice(EVT_AC_FAILURE)}, {}},
        {1, {CountdownNotice(300), EventNotice(EVT_SHUTDOWN_WARNING)},
         {{0, "Scheduled Shutdown Warning.", "*(in 5 min)", 2}}},
        {5, {CountdownNotice(295)}, {}},
        {5, {CountdownNotice(240)},
         {{2, "Scheduled Shutdown Warning.", "*(in 4 min)", 2}}},
        {1, {EventNotice(EVT_SHUTDOWN_ABORTED), EventNotice(EVT_AC_NORMAL)},
         {{2, "Scheduled Shutdown Aborted.", "", 0}, {1, "AC Normal", "", 0}}},
        {1, {ConnectionNotice(0)}, {{0, "192.168.1.10 disconnected", "", 2}}},
        {1, {ConnectionNotice(1)}, {{3, "192.168.1.10 connected", "", 0}}},
        // A power-off that failed is a notification, and no line.
        {1, {BuildPowerOffFailedNotice({30, "Shutdown failed: logind refused: Access denied"})},
         {{0, "The power-off failed",
           "Shutdown failed: logind refused: Access denied. It is asked for again every 30 s "
           "while the UPS is critical: shut this computer down now.",
           2}}},
    };
    // Within one tick the order of calls about different conditions is the
    // order their replies allow; compare each tick's calls by summary.
    const auto bySummary = [](const auto& a, const auto& b) {
        return Summary(a) < Summary(b);
    };
    std::vector<Expected> expected;
    std::vector<NotifyCall> calls;
    for (const auto& step : steps) {
        m_now += std::chrono::seconds(step.secondsLater);
        Notices(step.notices);
        std::vector<Expected> tick = step.calls;
        std::sort(tick.begin(), tick.end(), bySummary);
        expected.insert(expected.end(), tick.begin(), tick.end());
        ASSERT_TRUE(s_bus->WaitForNotifyCalls(expected.size())) << expected.size();
        const std::vector<NotifyCall> all = s_bus->NotifyCalls();
        std::vector<NotifyCall> added(all.begin() + calls.size(), all.end());
        std::sort(added.begin(), added.end(), bySummary);
        calls.insert(calls.end(), added.begin(), added.end());
    }
    // Nothing more trickles in.
    QTest::qWait(200);
    ASSERT_EQ(s_bus->NotifyCalls().size(), expected.size());
    ASSERT_EQ(calls.size(), expected.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const NotifyCall& call = calls[i];
        SCOPED_TRACE(call.summary.toStdString());
        EXPECT_EQ(call.summary, QString::fromLatin1(expected[i].summary));
        // "*…": the power-off time is the real clock's; the rest is exact.
        const QString body = QString::fromLatin1(expected[i].body);
        if (body.startsWith(QLatin1Char('*'))) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^The computer powers off at \\d\\d:\\d\\d ") +
                                           QRegularExpression::escape(body.mid(1)) +
                                           QLatin1Char('$'))
                            .match(call.body)
                            .hasMatch())
                << call.body.toStdString();
        } else {
            EXPECT_EQ(call.body, body);
        }
        EXPECT_EQ(call.replacesId, expected[i].replacesId);
        EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).metaType(),
                  QMetaType::fromType<uchar>());
        EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).value<uchar>(), expected[i].urgency);
        EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
                  QStringLiteral("org.pylonwatch.Pylonwatch"));
        EXPECT_EQ(call.appName, QStringLiteral("Pylonwatch"));
        EXPECT_EQ(call.icon, QStringLiteral("org.pylonwatch.Pylonwatch"));
        EXPECT_EQ(call.actions, (QStringList{QStringLiteral("show"), QStringLiteral("Show")}));
        EXPECT_EQ(call.expireTimeout, -1);
    }
    // The window wrote its lines as ever.
    EXPECT_EQ(m_dlg->Lines().size(), 8);
}

TEST_F(DesktopNotificationsTest, ACountdownStoppedWithoutAnAbortWithdrawsItsWarning) {
    ASSERT_TRUE(s_bus->StartNotificationService());
    Start(NewConnection());
    Notices({pwtest::ConnectionNotice(1), pwtest::CountdownNotice(300),
             pwtest::EventNotice(EVT_SHUTDOWN_WARNING)});
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(1));
    Notices({pwtest::CountdownNotice(NO_COUNTDOWN)});
    for (int i = 0; i < 100 && s_bus->CloseCalls().empty(); ++i) {
        QTest::qWait(20);
    }
    EXPECT_EQ(s_bus->CloseCalls(), (std::vector<uint>{1}));
}

TEST_F(DesktopNotificationsTest, AFloodOfBeginsAndEndsLeavesOnlyTheNewestWaiting) {
    ASSERT_TRUE(s_bus->StartNotificationService());
    Start(NewConnection());
    Notices({pwtest::ConnectionNotice(1)});
    // All in one tick, while the first call still waits for its id.
    for (int i = 0; i < 50; ++i) {
        pwtest::SendNotice(pwtest::EventNotice(EVT_AC_FAILURE));
        pwtest::SendNotice(pwtest::EventNotice(EVT_AC_NORMAL));
    }
    pwtest::SendNotice(pwtest::EventNotice(EVT_AC_FAILURE));
    m_dlg->OnTimer(TIMER_POLL);
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(2));
    QTest::qWait(300);
    const std::vector<NotifyCall> calls = s_bus->NotifyCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back().summary, QStringLiteral("AC Failure"));
    EXPECT_EQ(calls.back().replacesId, 1u);
}

TEST_F(DesktopNotificationsTest, ShowActionOfOwnNotificationRestoresTheWindow) {
    ASSERT_TRUE(s_bus->StartNotificationService());
    CStatusDlg& dlg = Start(NewConnection());
    // Wired as the program wires it: the restore path of a second start.
    InstanceEndpoint endpoint;
    endpoint.Listen(QString::fromStdString(m_runtime.str()) + QStringLiteral("/t.window"), &dlg);
    QObject::connect(m_desktop.get(), &DesktopShell::showRequested, &endpoint,
                     &InstanceEndpoint::Restore);
    QSignalSpy restored(&endpoint, &InstanceEndpoint::restored);
    dlg.show();
    dlg.showMinimized();
    ASSERT_TRUE(dlg.isMinimized());

    Notices({pwtest::EventNotice(EVT_UPS_LOST)});
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(1));

    // Another program's notification, and a look-alike signal from a client
    // that is not the notification service, are not ours to act on.
    s_bus->EmitActionInvoked(42, QStringLiteral("show"));
    QDBusConnection other = NewConnection();
    QDBusMessage fake = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("ActionInvoked"));
    fake << uint(1) << QStringLiteral("show");
    other.send(fake);
    QTest::qWait(300);
    EXPECT_EQ(restored.count(), 0);
    EXPECT_TRUE(dlg.isMinimized());

    s_bus->EmitActionInvoked(1, QStringLiteral("show"));
    ASSERT_TRUE(restored.wait(10000));
    EXPECT_FALSE(dlg.isMinimized());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(DesktopNotificationsTest, TheShellComesAfterTheFirstPaintAndNotifiesWhatCameBefore) {
    ASSERT_TRUE(s_bus->StartNotificationService());
    m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
    m_dlg->OnInitDialog();
    int busConnections = 0;
    DeferredDesktopShell deferred(
        *m_dlg,
        [&busConnections] {
            ++busConnections;
            return NewConnection();
        },
        nullptr, [this] { return m_now; });
    QSignalSpy ready(&deferred, &DeferredDesktopShell::shellReady);

    // Notices handled before the window has painted: nothing has touched the
    // bus, and the changes wait.
    Notices({pwtest::ConnectionNotice(1), pwtest::EventNotice(EVT_AC_FAILURE),
             pwtest::EventNotice(EVT_BATTERY_LOW)});
    EXPECT_EQ(busConnections, 0);
    EXPECT_EQ(deferred.Shell(), nullptr);
    EXPECT_EQ(m_dlg->Lines().size(), 4);

    m_dlg->show();
    ASSERT_TRUE(ready.wait(15000));
    EXPECT_EQ(busConnections, 1);
    ASSERT_NE(deferred.Shell(), nullptr);
    // The tray starts from what the window shows; the early begins are
    // notified, in order, once each.
    EXPECT_EQ(deferred.Shell()->Tray().State(), TrayState::BatteryLow);
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(2));
    std::vector<NotifyCall> calls = s_bus->NotifyCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].summary, QStringLiteral("AC Failure"));
    EXPECT_EQ(calls[1].summary, QStringLiteral("Battery Low"));

    // From here on the shell hears the window itself: an end replaces the
    // notification of its begin.
    Notices({pwtest::EventNotice(EVT_AC_NORMAL)});
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(3));
    calls = s_bus->NotifyCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].summary, QStringLiteral("AC Normal"));
    EXPECT_EQ(calls[2].replacesId, 1u);
    EXPECT_EQ(deferred.Shell()->Tray().State(), TrayState::BatteryLow);
    EXPECT_EQ(busConnections, 1);
}

TEST_F(DesktopNotificationsTest, AWindowNeverPaintedStillGetsItsShell) {
    // Mapped out of sight, a window may not be painted for long: the
    // notifications do not wait for it.
    ASSERT_TRUE(s_bus->StartNotificationService());
    m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
    m_dlg->OnInitDialog();
    DeferredDesktopShell deferred(*m_dlg, [] { return NewConnection(); }, nullptr,
                                  [this] { return m_now; });
    QSignalSpy ready(&deferred, &DeferredDesktopShell::shellReady);
    Notices({pwtest::EventNotice(EVT_UPS_LOST)});
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(1));
    EXPECT_EQ(s_bus->NotifyCalls()[0].summary, QStringLiteral("Lost connection to UPS"));
    EXPECT_FALSE(m_dlg->isVisible());
}

TEST_F(DesktopNotificationsTest, WithoutServiceOrBusTheWindowRunsOnAndWritesItsLines) {
    const struct {
        const char* name;
        QDBusConnection bus;
    } cases[] = {
        {"bus without service", NewConnection()},
        {"no bus", QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                 QStringLiteral("pw-test-none"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CStatusDlg& dlg = Start(c.bus);
        Notices({pwtest::ConnectionNotice(1), pwtest::EventNotice(EVT_AC_FAILURE),
                 pwtest::EventNotice(EVT_BATTERY_LOW)});
        QTest::qWait(200);  // let any failed call come back
        Notices({pwtest::EventNotice(EVT_UPS_LOST), pwtest::ConnectionNotice(0)});
        const QStringList lines = dlg.Lines();
        ASSERT_EQ(lines.size(), 6);
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral("AC Failure")));
        EXPECT_TRUE(lines[5].endsWith(QStringLiteral("192.168.1.10 disconnected")));
        m_desktop.reset();
        m_dlg.reset();
    }
    // A service that comes later is used from then on.
    ASSERT_TRUE(s_bus->StartNotificationService());
    Start(NewConnection());
    Notices({pwtest::EventNotice(EVT_AC_FAILURE)});
    ASSERT_TRUE(s_bus->WaitForNotifyCalls(1));
    EXPECT_EQ(s_bus->NotifyCalls()[0].summary, QStringLiteral("AC Failure"));
}

}  // namespace
