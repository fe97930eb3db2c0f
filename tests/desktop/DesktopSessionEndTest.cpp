// The session end before a countdown's zero: the request against mock GNOME,
// KDE Plasma and Xfce session managers (python3-dbusmock on a private session
// bus), and the real status window driven by real countdown notices on
// loopback, telling a stand-in service on 127.0.0.1:13012 what became of it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>
#include <memory>
#include <optional>

#include "desktop/DesktopSessionEnd.h"
#include "desktop/DesktopShell.h"
#include "desktop/SessionEndTiming.h"
#include "link/OwnCodes.h"
#include "link/ServiceCodes.h"
#include "link/SessionEndReport.h"
#include "status/CStatusDlg.h"
#include "status/NoticeState.h"
#include "tests/desktop/MockSessionManager.h"
#include "tests/desktop/PrivateSessionBus.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

namespace {

using pwtest::MockSessionManager;
using O = SessionEndOutcome;
using M = SessionManagerKind;

constexpr int kPatienceMs = 15000;

const QString kGnome = QStringLiteral("org.gnome.SessionManager");
const QString kGnomePath = QStringLiteral("/org/gnome/SessionManager");
const QString kKde = QStringLiteral("org.kde.Shutdown");
const QString kKdePath = QStringLiteral("/Shutdown");
const QString kXfce = QStringLiteral("org.xfce.SessionManager");
const QString kXfcePath = QStringLiteral("/org/xfce/SessionManager");
// For GNOME and KDE one name serves as both bus name and interface. Xfce's interface differs from
// its bus name, so it needs a constant of its own.
const QString kXfceInterface = QStringLiteral("org.xfce.Session.Manager");

std::unique_ptr<MockSessionManager> Gnome(const QString& address) {
    return std::make_unique<MockSessionManager>(address, kGnome, kGnomePath, kGnome);
}
std::unique_ptr<MockSessionManager> Kde(const QString& address) {
    return std::make_unique<MockSessionManager>(address, kKde, kKdePath, kKde);
}
std::unique_ptr<MockSessionManager> Xfce(const QString& address) {
    return std::make_unique<MockSessionManager>(address, kXfce, kXfcePath, kXfceInterface);
}

// One bus serves all tests of a suite. GoogleTest runs the inherited suite setup again for each
// fixture derived from this one, so each suite gets a bus of its own, and s_bus is valid only
// between the two static calls.
class SessionEndBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qRegisterMetaType<SessionEndReport>();
        s_bus = new pwtest::PrivateSessionBus();
    }
    static void TearDownTestSuite() {
        delete s_bus;
        s_bus = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_bus->IsRunning()) << "dbus-daemon did not start"; }

    static QDBusConnection NewConnection() {
        // Qt keeps bus connections by name, and asking for a known name gives back the old
        // connection. The counter runs on through all tests of the process: pw-session-end-1,
        // pw-session-end-2 and so on.
        static int n = 0;
        return s_bus->Connect(QStringLiteral("pw-session-end-%1").arg(++n));
    }
    // One request on a connection of its own, and its report.
    static std::optional<SessionEndReport> RequestOnce() {
        // Makes two requests in a row and returns the one report they give. The lambda writes to
        // locals, which works because the wait runs the event loop inside this method. On a
        // timeout the result is empty, so callers must test it before they read it.
        DesktopSessionEnd end(NewConnection());
        std::optional<SessionEndReport> report;
        int reports = 0;
        QObject::connect(&end, &DesktopSessionEnd::finished, [&](SessionEndReport r) {
            report = r;
            ++reports;
        });
        end.Request();
        end.Request();  // ignored while the first is under way
        EXPECT_TRUE(QTest::qWaitFor([&] { return report.has_value(); }, kPatienceMs));
        // Leaves time for a second report, which would make the count below 2.
        QTest::qWait(100);
        EXPECT_EQ(reports, 1);
        return report;
    }

    static pwtest::PrivateSessionBus* s_bus;
};

pwtest::PrivateSessionBus* SessionEndBus::s_bus = nullptr;

// ---- each session manager, asked its own way ---------------------------------

struct ManagerCase {
    const char* name;
    // A plain function pointer, because test parameters are copied and a unique_ptr cannot be; the
    // test builds its own mock from the bus address.
    std::unique_ptr<MockSessionManager> (*make)(const QString& address);
    const char* interface;
    const char* method;
    const char* inSignature;
    QVariantList args;
    M kind;
};

class EachSessionManager : public SessionEndBus,
                           public ::testing::WithParamInterface<ManagerCase> {};

// The method is added before the request, since a manager that does not offer the expected
// signature is passed over. One recorded call is right although RequestOnce asks twice, as the
// second request is ignored.
TEST_P(EachSessionManager, IsAskedOnceToEndWithoutConfirmation) {
    const ManagerCase& c = GetParam();
    const auto manager = c.make(s_bus->Address());
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->AddMethod(QString::fromLatin1(c.interface), QString::fromLatin1(c.method),
                                   QString::fromLatin1(c.inSignature)));
    const std::optional<SessionEndReport> report = RequestOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SessionEndReport{O::Asked, c.kind}));
    const auto calls = manager->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, QString::fromLatin1(c.method));
    EXPECT_EQ(calls[0].second, c.args);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Managers, EachSessionManager, ::testing::Values(
    ManagerCase{"Gnome", &Gnome, "org.gnome.SessionManager", "Logout", "u", {QVariant::fromValue(1u)}, M::Gnome},
    ManagerCase{"Kde",   &Kde,   "org.kde.Shutdown",         "logout", "",  {},                       M::Kde},
    ManagerCase{"Xfce",  &Xfce,  "org.xfce.Session.Manager", "Logout", "bb", {false, true},           M::Xfce}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SessionEndBus, NoSessionManagerIsReported) {
    const std::optional<SessionEndReport> report = RequestOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SessionEndReport{O::NoSessionManager, M::None}));
}

TEST_F(SessionEndBus, ARefusalIsReportedWithItsManager) {
    const auto gnome = Gnome(s_bus->Address());
    ASSERT_TRUE(gnome->Start());
    // The last argument is Python that the mock runs as the method body, here raising a D-Bus
    // error. The method has the expected signature, so it is called, and the error comes back as
    // Refused with the manager still named in the report.
    ASSERT_TRUE(gnome->AddMethod(
        kGnome, QStringLiteral("Logout"), QStringLiteral("u"),
        QStringLiteral("raise dbus.exceptions.DBusException('Logout interface is only available "
                       "during the Running phase', name='org.gnome.SessionManager.NotInRunning')")));
    const std::optional<SessionEndReport> report = RequestOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SessionEndReport{O::Refused, M::Gnome}));
    EXPECT_EQ(gnome->Calls().size(), 1u);
}

TEST_F(SessionEndBus, ANameWithoutTheExpectedMethodIsPassedOver) {
    // The name is taken, but its Logout takes other arguments: not called.
    const auto gnome = Gnome(s_bus->Address());
    ASSERT_TRUE(gnome->Start());
    // The signature is s where u is expected, so this manager gets no call at all, and the search
    // goes on to Xfce instead of ending in Refused.
    ASSERT_TRUE(gnome->AddMethod(kGnome, QStringLiteral("Logout"), QStringLiteral("s")));
    const auto xfce = Xfce(s_bus->Address());
    ASSERT_TRUE(xfce->Start());
    ASSERT_TRUE(xfce->AddMethod(kXfceInterface, QStringLiteral("Logout"), QStringLiteral("bb")));
    const std::optional<SessionEndReport> report = RequestOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SessionEndReport{O::Asked, M::Xfce}));
    EXPECT_TRUE(gnome->Calls().empty());
    EXPECT_EQ(xfce->Calls().size(), 1u);
}

TEST_F(SessionEndBus, OnlyTheFirstSessionManagerThereIsAsked) {
    const auto gnome = Gnome(s_bus->Address());
    ASSERT_TRUE(gnome->Start());
    ASSERT_TRUE(gnome->AddMethod(kGnome, QStringLiteral("Logout"), QStringLiteral("u")));
    const auto kde = Kde(s_bus->Address());
    ASSERT_TRUE(kde->Start());
    ASSERT_TRUE(kde->AddMethod(kKde, QStringLiteral("logout"), QString()));
    const std::optional<SessionEndReport> report = RequestOnce();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (SessionEndReport{O::Asked, M::Gnome}));
    EXPECT_EQ(gnome->Calls().size(), 1u);
    EXPECT_TRUE(kde->Calls().empty());
}

// Two interfaces share a method name, so the interface must decide: Logout takes u in a.B and s in
// c.D. The b argument has direction out and does not count. The argument of c.D has no direction,
// which for a method means in.
TEST(IntrospectionOffers, MatchesInterfaceMethodAndInArguments) {
    const QString xml = QStringLiteral(
        "<node><interface name=\"a.B\"><method name=\"Logout\"><arg type=\"u\" direction=\"in\"/>"
        "<arg type=\"b\" direction=\"out\"/></method><method name=\"Other\"/></interface>"
        "<interface name=\"c.D\"><method name=\"Logout\"><arg type=\"s\"/></method></interface>"
        "</node>");
    EXPECT_TRUE(IntrospectionOffers(xml, QStringLiteral("a.B"), QStringLiteral("Logout"),
                                    QStringLiteral("u")));
    EXPECT_TRUE(IntrospectionOffers(xml, QStringLiteral("c.D"), QStringLiteral("Logout"),
                                    QStringLiteral("s")));
    EXPECT_TRUE(IntrospectionOffers(xml, QStringLiteral("a.B"), QStringLiteral("Other"),
                                    QString()));
    EXPECT_FALSE(IntrospectionOffers(xml, QStringLiteral("a.B"), QStringLiteral("Logout"),
                                     QStringLiteral("")));
    EXPECT_FALSE(IntrospectionOffers(xml, QStringLiteral("c.D"), QStringLiteral("Logout"),
                                     QStringLiteral("u")));
    EXPECT_FALSE(IntrospectionOffers(xml, QStringLiteral("x.Y"), QStringLiteral("Logout"),
                                     QStringLiteral("u")));
    EXPECT_FALSE(IntrospectionOffers(QStringLiteral("<node><interface name=\"a.B\">"),
                                     QStringLiteral("a.B"), QStringLiteral("Logout"),
                                     QStringLiteral("u")));
}

// ---- the real window, counting down ---------------------------------------------

class WindowSessionEnd : public SessionEndBus {
protected:
    void SetUp() override {
        SessionEndBus::SetUp();
        // Replaces the warning box by a function that does nothing, so that no box can hold up the
        // test. The hook is static and outlives the window, so TearDown sets it back.
        CStatusDlg::SetWarningBoxForTesting([](QWidget*, const QString&, const QString&) {});
    }
    void TearDown() override {
        // The shell was built on a reference to the window, so it goes first; the service goes
        // last so that it is still there while the window shuts down.
        m_desktop.reset();
        m_dlg.reset();
        m_service.reset();
        CStatusDlg::SetWarningBoxForTesting({});
    }
    void Start(bool autoSave) {
        SettingsRecord record = pwtest::RecordWithHost(192, 168, 1, 10);
        record.setAutoSaveFiles(autoSave ? 1 : 0);
        m_service = std::make_unique<pwtest::FakeService>(record);
        m_dlg = std::make_unique<CStatusDlg>(false, false, 166, nullptr);
        m_dlg->OnInitDialog();
        m_desktop = std::make_unique<DesktopShell>(*m_dlg, NewConnection());
    }
    // One notice per tick, the event loop running between ticks so that the
    // bus calls go on as they would in the window; seconds: the countdowns,
    // NO_COUNTDOWN and negative event codes (-code) in order. Returns the
    // countdown at which the mock first had a call, if it had one.
    std::optional<int> CountDown(const std::vector<int>& steps, const MockSessionManager* manager) {
        std::optional<int> firstCall;
        for (int step : steps) {
            // A step of 30 becomes a countdown notice of 30, and -EVT_AC_FAILURE an event notice.
            // NO_COUNTDOWN is tested by itself, or a negative value would be sent as an event.
            pwtest::SendNotice(step < 0 && step != NO_COUNTDOWN ? pwtest::EventNotice(-step)
                                                                 : pwtest::CountdownNotice(step));
            m_dlg->OnTimer(TIMER_POLL);
            // Time is shortened: steps from 25 down to 0 wait 150 ms for the bus calls, the others
            // 20 ms. A run from 45 to 0 thus takes 20 times 20 ms plus 26 times 150 ms, about 4.3
            // seconds.
            QTest::qWait(step >= 0 && step <= 25 ? 150 : 20);
            // Read after the wait, so the step noted may be later than the one that set off the
            // request.
            if (manager && !firstCall && !manager->Calls().empty()) {
                firstCall = step;
            }
        }
        QTest::qWait(300);
        return firstCall;
    }
    // Picks the session end reports out of all the requests the service received, by the
    // little-endian code in their first four bytes. The size is checked first so that a shorter
    // request is not read past its end.
    std::vector<std::vector<std::uint8_t>> Reports() const {
        std::vector<std::vector<std::uint8_t>> reports;
        for (const auto& request : m_service->Requests()) {
            if (request.size() >= 4 && ReadInt32LE(request.data()) == SVC_SESSION_END) {
                reports.push_back(request);
            }
        }
        return reports;
    }
    // Both ends are included: 45 to 0 gives 46 steps. With from below to, the list is empty.
    static std::vector<int> Countdown(int from, int to) {
        std::vector<int> steps;
        for (int s = from; s >= to; --s) {
            steps.push_back(s);
        }
        return steps;
    }

    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_homeEnv{"PYLONWATCH_HOME", m_home.str()};
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    std::unique_ptr<pwtest::FakeService> m_service;
    std::unique_ptr<CStatusDlg> m_dlg;
    std::unique_ptr<DesktopShell> m_desktop;
};

TEST_F(WindowSessionEnd, AsksOnceShortlyBeforeZeroAndTellsTheService) {
    const auto gnome = Gnome(s_bus->Address());
    ASSERT_TRUE(gnome->Start());
    ASSERT_TRUE(gnome->AddMethod(kGnome, QStringLiteral("Logout"), QStringLiteral("u")));
    Start(true);
    std::vector<int> steps = {-EVT_AC_FAILURE};
    const std::vector<int> countdown = Countdown(45, 0);
    steps.insert(steps.end(), countdown.begin(), countdown.end());
    const std::optional<int> firstCall = CountDown(steps, gnome.get());
    ASSERT_TRUE(firstCall);
    // The second noted depends on the lead time and on how soon the bus answers, so the test only
    // demands that the call falls within the last 30 seconds and before zero.
    EXPECT_LE(*firstCall, 30);
    EXPECT_GT(*firstCall, 0);
    const auto calls = gnome->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].second, (QVariantList{QVariant::fromValue(1u)}));
    m_service->WaitForRequests(3);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const SessionEndDecoded decoded = DecodeSessionEndReport(reports[0]);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.report, (SessionEndReport{O::Asked, M::Gnome}));
}

TEST_F(WindowSessionEnd, AnAbortedCountdownAsksNothing) {
    const auto kde = Kde(s_bus->Address());
    ASSERT_TRUE(kde->Start());
    ASSERT_TRUE(kde->AddMethod(kKde, QStringLiteral("logout"), QString()));
    Start(true);
    // Aborted just before the session end would be asked, by the event, and
    // by the countdown no longer shown.
    std::vector<int> steps = Countdown(30, SessionEndTiming::kLeadSeconds + 1);
    steps.push_back(-EVT_SHUTDOWN_ABORTED);
    const std::vector<int> again = Countdown(30, SessionEndTiming::kLeadSeconds + 1);
    steps.insert(steps.end(), again.begin(), again.end());
    steps.push_back(NO_COUNTDOWN);
    CountDown(steps, kde.get());
    EXPECT_TRUE(kde->Calls().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WindowSessionEnd, WithoutTheSettingNothingIsAsked) {
    // A manager that could take the request is running and the countdown goes down to zero, so the
    // missing call can only come from the setting.
    const auto xfce = Xfce(s_bus->Address());
    ASSERT_TRUE(xfce->Start());
    ASSERT_TRUE(xfce->AddMethod(kXfceInterface, QStringLiteral("Logout"), QStringLiteral("bb")));
    Start(false);
    CountDown(Countdown(25, 0), xfce.get());
    EXPECT_TRUE(xfce->Calls().empty());
    EXPECT_TRUE(Reports().empty());
}

TEST_F(WindowSessionEnd, WithoutASessionBusTheServiceIsToldNoneAnswered) {
    Start(true);
    // The shell has a working bus here, so it is removed and SessionEndWithoutBus listens in its
    // place.
    m_desktop.reset();
    SessionEndWithoutBus withoutBus;
    m_dlg->SetNoticeListener(&withoutBus);
    CountDown(Countdown(21, 15), nullptr);
    // withoutBus lives on the stack and the window until TearDown, so the listener must be taken
    // off before the test returns.
    m_dlg->SetNoticeListener(nullptr);
    m_service->WaitForRequests(3);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const SessionEndDecoded decoded = DecodeSessionEndReport(reports[0]);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.report, (SessionEndReport{O::NoSessionManager, M::None}));
}

TEST_F(WindowSessionEnd, NoSessionManagerIsToldToTheService) {
    // Here the shell has a bus, but with no manager on it. The service is told the same as without
    // a bus.
    Start(true);
    CountDown(Countdown(22, 10), nullptr);
    m_service->WaitForRequests(3);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    const SessionEndDecoded decoded = DecodeSessionEndReport(reports[0]);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.report, (SessionEndReport{O::NoSessionManager, M::None}));
}

}  // namespace
