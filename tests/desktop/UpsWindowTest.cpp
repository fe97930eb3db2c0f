// The status window, its tray tool tip and its notifications in front of the
// real pylonwatchd watching a real upsd (dummy-ups), in a network namespace
// of the test's own, with python3-dbusmock's notification daemon on a
// private session bus: the UPS's model and figures at a glance, a change of
// charge within a poll, replace battery and overload as lines and
// notifications, an outage's notification with charge and runtime, and the
// figures greyed once the connection is lost.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>

#include "desktop/DesktopShell.h"
#include "status/CStatusDlg.h"
#include "status/FiguresText.h"
#include "status/StatusLabel.h"
#include "tests/desktop/PrivateSessionBus.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/PrivateBus.h"
#include "tests/service/PrivateNetwork.h"
#include "tests/service/UpsdLab.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

const std::string kUpsLines =
    "battery.charge: 73\nbattery.runtime: 1290\nups.load: 31\nups.mfr: Pylon Labs\n"
    "ups.model: Test UPS 1500\ninput.voltage: 229.0\n";

class UpsWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_private = EnsurePrivateNetwork(&s_why);
        if (s_private) {
            s_bus = new pwtest::PrivateSessionBus();
        }
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }

    void SetUp() override {
        if (!s_private) {
            GTEST_SKIP() << s_why;
        }
        if (!UpsdLab::Available()) {
            GTEST_SKIP() << "upsd and dummy-ups (Debian nut-server) are not installed";
        }
        ASSERT_TRUE(s_bus->IsRunning()) << "dbus-daemon did not start";
        ASSERT_TRUE(s_bus->StartNotificationService());
        CStatusDlg::SetWarningBoxForTesting([](QWidget*, const QString&, const QString&) {});
    }
    void TearDown() override {
        m_desktop.reset();
        m_dlg.reset();
        if (s_bus != nullptr) {
            s_bus->StopNotificationService();
        }
        CStatusDlg::SetWarningBoxForTesting({});
    }

    // The daemon on the lab's UPS, then the window and its desktop shell.
    void Start(UpsdLab& lab) {
        ASSERT_TRUE(lab.Start());
        m_daemon.Start({"--nut", lab.target(), "--nut-poll", "0.5"});
        ASSERT_TRUE(m_daemon.StderrHas("connected (", 10s)) << m_daemon.Stderr();
        StartWindow();
    }
    void StartWindow() {
        m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
        m_dlg->OnInitDialog();
        static int n = 0;
        m_desktop = std::make_unique<DesktopShell>(
            *m_dlg, s_bus->Connect(QStringLiteral("pw-ups-window-%1").arg(++n)));
    }

    // Runs the window's ticks until done() holds (or the patience is gone).
    bool Until(const std::function<bool()>& done, std::chrono::milliseconds patience = 10s) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            m_dlg->OnTimer(TIMER_POLL);
            if (done()) {
                return true;
            }
            QTest::qWait(100);
        }
        return false;
    }

    StatusLabel* Label(int id) { return qobject_cast<StatusLabel*>(m_dlg->Control(id)); }
    QString Text(int id) { return Label(id)->text(); }
    bool HasLine(const QString& text) {
        for (const QString& line : m_dlg->Lines()) {
            if (line.endsWith(text)) {
                return true;
            }
        }
        return false;
    }
    // Whether a notification with that summary was asked for; body: the
    // newest one's.
    bool Notified(const QString& summary, QString* body = nullptr) {
        bool found = false;
        for (const pwtest::NotifyCall& call : s_bus->NotifyCalls()) {
            if (call.summary == summary) {
                if (body != nullptr) {
                    *body = call.body;
                }
                found = true;
            }
        }
        return found;
    }

    static inline bool s_private = false;
    static inline std::string s_why;
    static inline pwtest::PrivateSessionBus* s_bus = nullptr;
    pwtest::TempDir m_home, m_runtime, m_output;
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    pwtest::ScopedEnv m_busEnv{"DBUS_SYSTEM_BUS_ADDRESS", DaemonProcess::kDeadBus};
    DaemonProcess m_daemon{m_home.str(), m_runtime.str(), m_output.str()};
    std::unique_ptr<CStatusDlg> m_dlg;
    std::unique_ptr<DesktopShell> m_desktop;
};

TEST_F(UpsWindowTest, ShowsTheFiguresFollowsTheChargeAndGreysThemWhenTheLinkIsLost) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kUpsLines}});
    Start(lab);
    ASSERT_TRUE(Until([&] { return Text(IDC_LBL_CHARGE) == QStringLiteral("73 %"); }))
        << m_daemon.Stderr();
    EXPECT_EQ(Text(IDC_LBL_UPS_MODEL), QStringLiteral("Test UPS 1500"));
    EXPECT_EQ(Text(IDC_LBL_RUNTIME), QStringLiteral("21 min"));
    EXPECT_EQ(Text(IDC_LBL_LOAD), QStringLiteral("31 %"));
    EXPECT_EQ(Label(IDC_LBL_CHARGE)->accessibleName(), QStringLiteral("Battery charge: 73 %"));
    EXPECT_EQ(Label(IDC_LBL_RUNTIME)->accessibleName(), QStringLiteral("Runtime: about 21 min"));
    EXPECT_EQ(Label(IDC_LBL_LOAD)->accessibleName(), QStringLiteral("Load: 31 %"));
    EXPECT_EQ(Label(IDC_LBL_UPS_MODEL)->accessibleName(), QStringLiteral("UPS: Test UPS 1500"));
    EXPECT_EQ(Label(IDC_LBL_CHARGE)->TextColour(), QColor(0, 0, 0));
    EXPECT_EQ(m_desktop->Tray().toolTip().toStdString(),
              "Test UPS 1500 \u2014 on line power, 73 %, about 21 min");

    // The charge falls by a percent: the window follows at the next poll.
    std::string lines = kUpsLines;
    lines.replace(lines.find("charge: 73"), 10, "charge: 72");
    ASSERT_TRUE(lab.SetStatus("ups1", "OL", lines));
    ASSERT_TRUE(Until([&] { return Text(IDC_LBL_CHARGE) == QStringLiteral("72 %"); }))
        << m_daemon.Stderr();
    EXPECT_EQ(Label(IDC_LBL_CHARGE)->accessibleName(), QStringLiteral("Battery charge: 72 %"));

    // The power fails: the notification says the charge and the runtime.
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", lines));
    QString body;
    ASSERT_TRUE(Until([&] { return Notified(QStringLiteral("AC Failure"), &body); }))
        << m_daemon.Stderr();
    EXPECT_EQ(body, QStringLiteral("Battery: 72 %, about 21 min left"));
    // The first line; a countdown's time left may follow.
    EXPECT_EQ(m_desktop->Tray().toolTip().section(QLatin1Char('\n'), 0, 0).toStdString(),
              "Test UPS 1500 \u2014 on battery, 72 %, about 21 min");

    // upsd goes: the figures stay, greyed.
    lab.StopUpsd();
    ASSERT_TRUE(Until([&] { return !m_dlg->State().m_bConnected; }, 20s)) << m_daemon.Stderr();
    EXPECT_EQ(Text(IDC_LBL_CHARGE), QStringLiteral("72 %"));
    for (int id : kFiguresControls) {
        EXPECT_EQ(Label(id)->TextColour(), QColor(0x8c, 0x92, 0x9a)) << id;
        EXPECT_FALSE(Label(id)->accessibleDescription().isEmpty()) << id;
    }
}

TEST_F(UpsWindowTest, UPowerIsNamedAsTheSourceWithItsUps) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << bus.error();
    m_daemon.UsePrivateBus(bus.address(), true);
    ASSERT_TRUE(bus.StartUPower("Test UPS 1500", {4, 1, 100, 0, {}})) << bus.error();
    m_daemon.Start({"--upower"});
    ASSERT_TRUE(m_daemon.StderrHas("through UPower", 10s)) << m_daemon.Stderr();
    StartWindow();
    const QString host = QStringLiteral("UPower: Test UPS 1500");
    ASSERT_TRUE(Until([&] { return Label(IDC_LBL_HOST)->text() == host; })) << m_daemon.Stderr();
    EXPECT_EQ(Text(IDC_LBL_CHARGE), QStringLiteral("100 %"));
    EXPECT_EQ(Text(IDC_LBL_RUNTIME), QString::fromUtf8(kNotGiven)) << "UPower's 0 is not given";
    EXPECT_EQ(Text(IDC_LBL_LOAD), QString::fromUtf8(kNotGiven));
    EXPECT_EQ(Label(IDC_LBL_LOAD)->accessibleName(), QStringLiteral("Load: not given"));
    // The mock changes one property at a time: the notification comes with
    // the state, and its body follows the figures that come after.
    ASSERT_TRUE(bus.SetUps("/org/freedesktop/UPower/devices/ups", {2, 2, 73, 1290, {}}));
    QString body;
    ASSERT_TRUE(Until(
        [&] {
            return Notified(QStringLiteral("AC Failure"), &body) &&
                   body == QStringLiteral("Battery: 73 %, about 21 min left");
        },
        20s))
        << m_daemon.Stderr() << body.toStdString();
    EXPECT_EQ(m_desktop->Tray().toolTip().section(QLatin1Char('\n'), 0, 0).toStdString(),
              "UPower: Test UPS 1500 \u2014 on battery, 73 %, about 21 min");
    bool named = false;
    for (const QString& line : m_dlg->Lines()) {
        named = named || line.contains(host);
    }
    EXPECT_TRUE(named) << "the lines name the source too";
}

struct AlertCase {
    const char* name;
    const char* status;
    const char* extra;
    const char* text;  // the line and the notification's summary
};

class UpsAlerts : public UpsWindowTest, public ::testing::WithParamInterface<AlertCase> {};

TEST_P(UpsAlerts, BeginAsALineAndANotificationAndEndWithALine) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kUpsLines}});
    Start(lab);
    ASSERT_TRUE(Until([&] { return Text(IDC_LBL_CHARGE) == QStringLiteral("73 %"); }))
        << m_daemon.Stderr();
    const QString text = QString::fromUtf8(GetParam().text);
    ASSERT_TRUE(lab.SetStatus("ups1", GetParam().status, kUpsLines + GetParam().extra));
    ASSERT_TRUE(Until([&] { return HasLine(text) && Notified(text); })) << m_daemon.Stderr();
    EXPECT_FALSE(m_dlg->State().m_bCountdownShown);
    EXPECT_FALSE(m_dlg->State().m_bAcFailure);
    ASSERT_TRUE(lab.SetStatus("ups1", "OL", kUpsLines));
    ASSERT_TRUE(Until([&] { return m_dlg->Lines().size() > 0 && !m_dlg->Lines().back().endsWith(text); }))
        << m_daemon.Stderr();
    EXPECT_FALSE(s_bus->CloseCalls().empty()) << "the alert's notification is withdrawn";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Health, UpsAlerts, testing::Values(
    AlertCase{"ReplaceBattery", "OL RB",   "",                 "Replace the UPS battery."},
    AlertCase{"Overload",       "OL OVER", "ups.load: 118\n",  "UPS overloaded (118 %)."}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace
