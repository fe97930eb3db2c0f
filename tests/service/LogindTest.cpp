// The real pylonwatchd against a private system bus with python3-dbusmock's
// logind: the power-off at zero, the sleep inhibitor while a countdown runs,
// logind absent or refusing, and a daemon killed during a countdown. No
// daemon here can reach the machine's own system bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "service/requests/ControlChannel.h"
#include "service/store/LogStore.h"
#include "service/store/SettingsStore.h"
#include "service/action/LogindInhibitor.h"
#include "tests/service/DaemonProcess.h"
#include "tests/service/PrivateBus.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deadlines against hangs only; nothing here measures speed.
constexpr auto kPatience = std::chrono::seconds(10);
// After the awaited outcome, how long a repeat (a retry storm) gets to show.
constexpr auto kAfterwards = std::chrono::milliseconds(500);

// An inhibitor as bus.Inhibitors() lists it: what, who, why and mode, joined by bars. It takes the
// daemon's own constants, so a new wording there needs no change here.
const std::string kOurInhibitor =
    std::string("sleep|") + LogindInhibitor::kWho + "|" + LogindInhibitor::kWhy + "|block";

// Tries the condition first and looks at the clock after a failure, so it is tested at least once.
// It polls every 20 ms and gives up after kPatience; a slow condition adds its own time to that.
bool WaitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Moves on by one character after each match, so overlapping matches are counted too.
int Count(const std::string& text, const std::string& words) {
    int n = 0;
    for (std::size_t at = text.find(words); at != std::string::npos;
         at = text.find(words, at + 1)) {
        ++n;
    }
    return n;
}

class LogindTest : public testing::Test {
public:
    // Prepares the directories before any daemon runs. The modes are set outright because a umask
    // could leave a folder writable for a group, and the daemon turns down programs that another
    // account could have put in place.
    LogindTest()
        : runtimeEnv("XDG_RUNTIME_DIR", runtime.str()),
          daemon(home.str(), runtime.str(), output.str()),
          marker(output.path() / "marker") {
        ::chmod(runtime.str().c_str(), 0700);
        programDir = output.path() / "bin";
        fs::create_directory(programDir);
        ::chmod(programDir.c_str(), 0755);
    }

    // A fatal failure in SetUp keeps the test's body from running, so no test goes on without its
    // private bus.
    void SetUp() override { ASSERT_FALSE(bus.address().empty()) << bus.error(); }

    // Settings on disk before the daemon starts, from the defaults.
    void Settings(const std::function<void(SettingsRecord&)>& change) {
        // Begins from the defaults each time, so a second call in the same test drops what the
        // first one changed. The daemon has to be started afterwards to pick the file up.
        SettingsRecord record = SettingsStore::Defaults();
        change(record);
        ASSERT_TRUE(SettingsStore(home.str() + "/PWSettings.dat").Save(record));
    }

    // Writes a shell script and returns its path. The body goes in as it is, so quoting paths
    // inside it is up to the caller.
    std::string Program(const std::string& name, const std::string& body) {
        const fs::path path = programDir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        return path.string();
    }

    // Starts the daemon and waits until it answers on its control socket.
    // Without arguments it simulates a UPS that only control commands change
    // (without a scenario it would watch upsd on port 3493).
    std::string IdleScenario() {
        const std::string idle = output.str() + "/idle.scenario";
        std::ofstream(idle) << "# no steps\n";
        return idle;
    }

    // An empty list stands for the idle scenario. A test that passes arguments of its own gets
    // nothing added and has to name a scenario itself if it wants one.
    void Start(std::vector<std::string> args = {}) {
        if (args.empty()) {
            args = {"--scenario", IdleScenario()};
        }
        daemon.Start(args);
        // Control commands sent before the socket exists would fail, hence the wait. A failed
        // ASSERT here leaves Start only; the calling test goes on and fails at its next check.
        ASSERT_TRUE(WaitFor([&] {
            std::string answer, error;
            return SendControlCommand(daemon.ControlPath(), "status", answer, error);
        })) << daemon.Stderr();
    }

    // A daemon acting for real on the private bus, counting down from 1 s to
    // running the program and powering off.
    void CountDownToPowerOffWith(const std::string& program) {
        // Whether to shut down is left at the default, which the callers rely on when they expect
        // one PowerOff call.
        Settings([&](SettingsRecord& r) {
            r.setRunProgram(1);
            r.setRunProgramPath(program);
        });
        // The second argument is the dry run; false lets the daemon really call PowerOff, which
        // here ends at the mock logind.
        daemon.UsePrivateBus(bus.address(), false);
        Start();
        EXPECT_EQ(Control("countdown 1"), "ok");
    }

    std::string Control(const std::string& command) {
        std::string answer, error;
        EXPECT_TRUE(SendControlCommand(daemon.ControlPath(), command, answer, error)) << error;
        return answer;
    }

    // Searches all of stderr so far, so a line from before the call counts as well. The words
    // should be ones that only the awaited event writes.
    bool Logged(const std::string& words) {
        return WaitFor([&] { return daemon.Stderr().find(words) != std::string::npos; });
    }

    // Ends the daemon cleanly and reads the event log it saved.
    std::vector<std::string> StopAndReadLog() {
        // The log is read after the exit, when the daemon has saved it. Tests therefore call this
        // last, or start the daemon again afterwards.
        daemon.Signal(SIGTERM);
        EXPECT_EQ(daemon.Wait(), 0) << daemon.Stderr();
        LogStore log(home.str() + "/PWEvt.dat");
        std::string note;
        log.Load(note);
        std::vector<std::string> texts;
        for (const CEventRecord& r : log.List()) {
            texts.push_back(r.m_description);
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse: the directories exist before the
    // environment and the daemon that use their paths, and are removed after the daemon and the
    // bus are gone.
    pwtest::TempDir home, runtime, output;
    pwtest::ScopedEnv runtimeEnv;
    DaemonProcess daemon;
    PrivateBus bus;
    fs::path programDir, marker;
};

// The lines of the event log that tell what happened at zero.
std::vector<std::string> ZeroLines(const std::vector<std::string>& log) {
    std::vector<std::string> lines;
    for (const std::string& text : log) {
        for (const char* start :
             {"Ran ", "Would ", "Did not", "Could not", "Shutting", "Shutdown"}) {
            // The line about the program's end begins with the program's path, so it is found by
            // words in its middle. The break keeps a text from being listed twice.
            if (text.rfind(start, 0) == 0 || text.find(" ended: ") != std::string::npos) {
                lines.push_back(text);
                break;
            }
        }
    }
    return lines;
}

struct ZeroCase {
    const char* name;
    int shutdownWindows;
    bool dryRun;
    // Exact number of calls expected at logind, so a repeated request fails just as a missing one
    // does.
    int powerOffCalls;
    bool programRuns;
};

class AtZero : public LogindTest, public testing::WithParamInterface<ZeroCase> {};

// Follows one countdown to zero and checks it from three sides: the calls logind received, the
// marker the program leaves, and the event log read after the exit.
TEST_P(AtZero, RunsTheProgramThenPowersOffOnlyWhenAskedAndNotDryRun) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    const std::string program = Program("save", "echo saved > '" + marker.string() + "'");
    Settings([&](SettingsRecord& r) {
        r.setShutdownWindows(GetParam().shutdownWindows);
        r.setRunProgram(1);
        r.setRunProgramPath(program);
    });
    daemon.UsePrivateBus(bus.address(), GetParam().dryRun);
    Start();
    EXPECT_EQ(Control("countdown 1"), "ok");
    ASSERT_TRUE(Logged("reached zero")) << daemon.Stderr();

    std::vector<std::string> expected;
    if (GetParam().dryRun) {
        // The dry run names both steps whatever the shutdown setting, because the one dry-run case
        // has it on. A dry-run case with it off would need a condition here.
        expected = {"Would run " + program, "Would shut down the computer"};
    } else {
        expected = {"Ran " + program, program + " ended: exit status 0"};
        if (GetParam().shutdownWindows) {
            expected.push_back("Shutting down the computer");
        }
    }
    // Waits for the last line expected, so the earlier ones are there too; the pause after it
    // gives an unwanted or second call time to show.
    ASSERT_TRUE(Logged(expected.back())) << daemon.Stderr();
    std::this_thread::sleep_for(kAfterwards);
    EXPECT_EQ(bus.Calls("PowerOff"), GetParam().powerOffCalls);
    EXPECT_EQ(fs::exists(marker), GetParam().programRuns);
    // Compares the whole list, which also catches a wrong order and any extra line about running
    // or shutting down.
    EXPECT_EQ(ZeroLines(StopAndReadLog()), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Settings, AtZero, testing::Values(
    ZeroCase{"ShutdownWindows",   1, false, 1, true},
    ZeroCase{"NoShutdownWindows", 0, false, 0, true},
    ZeroCase{"DryRun",            1, true,  0, false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LogindTest, AProgramAnotherAccountCouldHavePutThereIsRefusedAndTheShutdownGoesOn) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a program to another account needs root";
    }
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    // Another account's folder with its own program in it, which would
    // otherwise run as this service's user.
    const fs::path theirs = output.path() / "theirs";
    fs::create_directory(theirs);
    const std::string program = (theirs / "script").string();
    std::ofstream(program) << "#!/bin/sh\necho ran > '" << marker.string() << "'\n";
    ::chmod(program.c_str(), 0755);
    ::chmod(theirs.c_str(), 0755);
    // With mode 0755 nobody but the owner can write to either, so the owner is the one thing left
    // for the daemon to object to.
    ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    CountDownToPowerOffWith(program);
    ASSERT_TRUE(Logged("Shutting down the computer")) << daemon.Stderr();
    EXPECT_FALSE(fs::exists(marker));
    // A refused program must not hold up the shutdown: the power-off still comes, and once.
    EXPECT_EQ(bus.Calls("PowerOff"), 1);
    const std::vector<std::string> zero = ZeroLines(StopAndReadLog());
    // Exactly two lines: the refusal and the shutdown. A "Ran" or " ended: " line would make it
    // more.
    ASSERT_EQ(zero.size(), 2u) << testing::PrintToString(zero);
    EXPECT_EQ(zero[0], "Did not run " + program + ": " + program +
                           " belongs to user 65534, neither this service's user nor root");
    EXPECT_EQ(zero[1], "Shutting down the computer");
}

struct StopCase {
    const char* name;
    const char* start;
    const char* stop;
};

class Inhibitor : public LogindTest, public testing::WithParamInterface<StopCase> {};

// Runs as a dry run and still expects the lock, since the inhibitor belongs to the countdown and
// not to the real power-off. Before the countdown there must be none.
TEST_P(Inhibitor, IsHeldWhileTheCountdownRunsAndClosedWhenItStops) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    daemon.UsePrivateBus(bus.address(), true);
    Start();
    EXPECT_TRUE(bus.Inhibitors().empty());
    EXPECT_EQ(Control(GetParam().start), "ok");
    // The command may be answered before the lock shows up at logind, so this polls. The
    // comparison asks for exactly one inhibitor, with our texts.
    EXPECT_TRUE(WaitFor([&] {
        return bus.Inhibitors() == std::vector<std::string>{kOurInhibitor};
    })) << testing::PrintToString(bus.Inhibitors())
        << daemon.Stderr();
    EXPECT_EQ(Control(GetParam().stop), "ok");
    EXPECT_TRUE(WaitFor([&] { return bus.Inhibitors().empty(); }))
        << testing::PrintToString(bus.Inhibitors());
    // The 60 s countdowns are longer than both waits together, so a PowerOff call here would come
    // from the stopping and not from a countdown that ran out.
    EXPECT_EQ(bus.Calls("PowerOff"), 0);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ways, Inhibitor, testing::Values(
    StopCase{"AcBack",  "ac-failure",   "ac-normal"},
    StopCase{"Aborted", "countdown 60", "shutdown-aborted"},
    StopCase{"Off",     "countdown 60", "countdown off"},
    StopCase{"UpsLost", "ac-failure",   "ups-lost"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LogindTest, TheInhibitorIsHeldUntilThePowerOffAndThenLetGo) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    // The program waits for the test, so the lock can be seen while it runs.
    const fs::path go = output.path() / "go";
    // The script loops until the file `go` appears, which holds the daemon between starting the
    // program and powering off for as long as the test needs.
    const std::string program =
        Program("wait", "while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done");
    CountDownToPowerOffWith(program);
    ASSERT_TRUE(Logged("Ran " + program)) << daemon.Stderr();
    // No polling needed: the lock was taken with the countdown, and the script is still waiting,
    // so it must be held at this very moment.
    EXPECT_EQ(bus.Inhibitors(), std::vector<std::string>{kOurInhibitor});
    std::ofstream(go.string()) << "\n";
    ASSERT_TRUE(Logged("Shutting down the computer")) << daemon.Stderr();
    // Polled, because the lock may be let go a little after the line about the shutdown is
    // written.
    EXPECT_TRUE(WaitFor([&] { return bus.Inhibitors().empty(); }));
    EXPECT_EQ(bus.Calls("PowerOff"), 1);
}

struct FailCase {
    const char* name;
    // False hands the daemon a dead address while the fixture's own bus keeps running, so
    // bus.Calls still works and must report zero.
    bool busRuns;
    bool logindRuns;
    // Has to appear both on stderr and in the event log, so it is the part of the message that the
    // two share.
    const char* reason;
};

class LogindFails : public LogindTest, public testing::WithParamInterface<FailCase> {};

TEST_P(LogindFails, TheReasonIsLoggedOnceAndNothingClaimsTheShutdown) {
    if (GetParam().logindRuns) {
        ASSERT_TRUE(bus.StartLogind(R"({"CanPowerOff": "challenge"})")) << bus.error();
        // Replaces the mock's PowerOff by one that takes the same boolean ("b") and raises the
        // error logind gives when a password would be needed.
        ASSERT_TRUE(bus.SetLogindMethod(
            "PowerOff", "b", "",
            "raise dbus.exceptions.DBusException('Interactive authentication required.', "
            "name='org.freedesktop.DBus.Error.InteractiveAuthorizationRequired')"))
            << bus.error();
    }
    daemon.UsePrivateBus(GetParam().busRuns ? bus.address() : DaemonProcess::kDeadBus, false);
    Start();
    EXPECT_EQ(Control("countdown 1"), "ok");
    ASSERT_TRUE(Logged("Shutdown failed")) << daemon.Stderr();
    std::this_thread::sleep_for(kAfterwards);
    // Still there and answering, and it tried once.
    EXPECT_EQ(Control("status").rfind("connected=1", 0), 0u);
    const std::string err = daemon.Stderr();
    EXPECT_NE(err.find(GetParam().reason), std::string::npos) << err;
    EXPECT_EQ(Count(err, "Shutdown failed"), 1) << err;
    // At most one, not exactly one: a logind that refuses the power-off may still grant the
    // inhibitor, and then there is no such line.
    EXPECT_LE(Count(err, "no sleep inhibitor"), 1) << err;
    // A refused call counts as a call. One shows that the daemon tried and did not keep retrying;
    // in the other cases no logind was there to receive any.
    EXPECT_EQ(bus.Calls("PowerOff"), GetParam().logindRuns ? 1 : 0);
    const std::vector<std::string> zero = ZeroLines(StopAndReadLog());
    // One line in all, so "Shutting down the computer" can't stand next to the failure.
    ASSERT_EQ(zero.size(), 1u) << testing::PrintToString(zero);
    EXPECT_EQ(zero[0].rfind("Shutdown failed: ", 0), 0u) << zero[0];
    EXPECT_NE(zero[0].find(GetParam().reason), std::string::npos) << zero[0];
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ways, LogindFails, testing::Values(
    FailCase{"NoSystemBus", false, false, "cannot connect to the system bus"},
    FailCase{"NoLogind",    true,  false, "org.freedesktop.DBus.Error.ServiceUnknown"},
    FailCase{"Refuses",     true,  true,  "InteractiveAuthorizationRequired"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LogindTest, TheDemoIsAlwaysADryRun) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    // The dry run is deliberately not asked for here, so --demo alone has to bring it about.
    daemon.UsePrivateBus(bus.address(), false);
    Start({"--demo"});
    EXPECT_TRUE(Logged("dry run: at zero nothing is powered off")) << daemon.Stderr();
    // A dry run has no use for the answer, so logind is not even asked; the next test shows the
    // question being asked in a real run.
    EXPECT_EQ(bus.Calls("CanPowerOff"), 0);
}

TEST_F(LogindTest, CanPowerOffIsAskedAtStartAndAChallengeExplained) {
    ASSERT_TRUE(bus.StartLogind(R"({"CanPowerOff": "challenge"})")) << bus.error();
    daemon.UsePrivateBus(bus.address(), false);
    Start();
    ASSERT_TRUE(Logged("CanPowerOff: challenge")) << daemon.Stderr();
    // Read without waiting, so the advice has to be on stderr by the time the answer's line is
    // seen.
    EXPECT_NE(daemon.Stderr().find("group pylonwatch"), std::string::npos);
    EXPECT_EQ(bus.Calls("CanPowerOff"), 1);
}

TEST_F(LogindTest, AnotherProgramsShutdownLockIsNamedAndOverridden) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    // Inhibit gives back a file descriptor, and the lock lasts as long as it stays open. Both are
    // therefore closed at the very end, after the daemon has met them.
    const int lock = bus.Inhibit("shutdown:sleep", "Disc Burner", "Burning a disc", "block");
    ASSERT_GE(lock, 0) << bus.error();
    const int delayLock = bus.Inhibit("shutdown", "Mail", "Sending mail", "delay");
    daemon.UsePrivateBus(bus.address(), false);
    Start();
    EXPECT_EQ(Control("countdown 1"), "ok");
    ASSERT_TRUE(Logged("Shutting down the computer")) << daemon.Stderr();
    EXPECT_EQ(bus.Calls("PowerOff"), 1);
    const std::vector<std::string> log = StopAndReadLog();
    // The pid is a fixed number, so it is the mock's answer and not the pid of this test.
    const auto overridden =
        std::find(log.begin(), log.end(),
                  "Overriding a shutdown lock of Disc Burner (Burning a disc, pid 123456)");
    ASSERT_NE(overridden, log.end()) << testing::PrintToString(log);
    // Positions in the log are compared: the lock must be named before the shutdown is announced,
    // so the log tells whose work was cut off even if nothing more is saved.
    EXPECT_LT(overridden - log.begin(),
              std::find(log.begin(), log.end(), "Shutting down the computer") - log.begin());
    // A delay lock holds nothing back: not named.
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& t) { return t.find("Mail") != std::string::npos; }),
        0);
    ::close(lock);
    ::close(delayLock);
}

struct ZeroModeCase {
    const char* name;
    const char* mode;
    const char* parameters;  // the mock logind's answers
    const char* call;        // what logind is asked for
    const char* record;      // what the event log says
};

class AtZeroMode : public LogindTest, public testing::WithParamInterface<ZeroModeCase> {};

TEST_P(AtZeroMode, AsksForWhatTheOptionSaysWhereLogindAllowsIt) {
    ASSERT_TRUE(bus.StartLogind(GetParam().parameters)) << bus.error();
    daemon.UsePrivateBus(bus.address(), false);
    // Arguments of its own switch off Start's default, so the idle scenario is named here again.
    Start({"--scenario", IdleScenario(), "--at-zero", GetParam().mode});
    EXPECT_EQ(Control("countdown 1"), "ok");
    ASSERT_TRUE(Logged(GetParam().record)) << daemon.Stderr();
    std::this_thread::sleep_for(kAfterwards);
    // Looks at all three methods: the expected one was called once and the others not at all. With
    // CanHibernate at "no", Hibernate must stay at zero and PowerOff take its place.
    for (const char* method : {"PowerOff", "Hibernate", "HybridSleep"}) {
        EXPECT_EQ(bus.Calls(method), std::string(method) == GetParam().call ? 1 : 0) << method;
    }
    const std::vector<std::string> log = StopAndReadLog();
    EXPECT_NE(std::find(log.begin(), log.end(), GetParam().record), log.end())
        << testing::PrintToString(log);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Modes, AtZeroMode, testing::Values(
    ZeroModeCase{"Hibernate", "hibernate", "", "Hibernate", "Hibernating the computer"},
    ZeroModeCase{"HybridSleep", "hybrid-sleep", "", "HybridSleep",
                 "Putting the computer into hybrid sleep"},
    ZeroModeCase{"HibernateNotPossible", "hibernate", R"({"CanHibernate": "no"})", "PowerOff",
                 "Shutting down the computer"},
    ZeroModeCase{"PowerOff", "poweroff", R"({"CanHibernate": "yes"})", "PowerOff",
                 "Shutting down the computer"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(LogindTest, AKilledDaemonTakesItsInhibitorAlongAndLeavesNoShutdownBehind) {
    ASSERT_TRUE(bus.StartLogind()) << bus.error();
    daemon.UsePrivateBus(bus.address(), false);
    Start();
    // Taken before the command is sent, so the 2 s countdown begins after it. Sleeping until 3 s
    // past this point leaves about a second to spare.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Control("countdown 2"), "ok");
    // Waits until the lock is seen; otherwise the kill could come first and an empty list
    // afterwards would prove nothing.
    ASSERT_TRUE(
        WaitFor([&] { return bus.Inhibitors() == std::vector<std::string>{kOurInhibitor}; }));
    // SIGKILL can't be caught, so the daemon has no chance to tidy up. The lock goes because the
    // kernel closes the descriptors of a dead process.
    daemon.Signal(SIGKILL);
    // Wait reports a death by signal as a shell does: 128 + 9 = 137.
    EXPECT_EQ(daemon.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return bus.Inhibitors().empty(); }));

    // The same home and runtime directories are used again, so anything the killed daemon left
    // there is what the new one finds. It must not pick the countdown up again.
    Start();
    EXPECT_NE(Control("status").find("countdown=off"), std::string::npos);
    // Past the moment the killed countdown would have ended.
    std::this_thread::sleep_until(started + 3s);
    EXPECT_EQ(bus.Calls("PowerOff"), 0);
    EXPECT_TRUE(bus.Inhibitors().empty());
}

TEST_F(LogindTest, WarningAndAbortReachTheTerminalsWhenTheSettingsAsk) {
    // A wall of the test's own: the real one would write on this machine's terminals.
    const fs::path wallDir = output.path() / "wallbin";
    fs::create_directory(wallDir);
    const fs::path said = output.path() / "said";
    // Appends, so the warning and the abort end up in one file in the order they were sent.
    std::ofstream(wallDir / "wall") << "#!/bin/sh\ncat >> '" << said.string() << "'\n";
    ::chmod((wallDir / "wall").c_str(), 0755);
    // The test's folder comes first and wins over a real wall; the system folders stay because the
    // script itself needs cat.
    std::string path = "PATH=" + wallDir.string() + ":/usr/bin:/bin";
    daemon.AddEnvironment(path);
    for (int broadcast : {0, 1}) {
        fs::remove(said);
        Settings([&](SettingsRecord& r) {
            r.setBroadcastWarnings(broadcast);
            // With a lead this long the warning is due as soon as the power fails, so it comes out
            // although ac-normal follows at once.
            r.setNotifyLeadSec(600);
        });
        Start();
        EXPECT_EQ(Control("ac-failure"), "ok");
        EXPECT_EQ(Control("ac-normal"), "ok");
        if (broadcast) {
            EXPECT_TRUE(WaitFor([&] {
                std::ifstream in(said);
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                // The whole text must match, so a repeated message or a wrong order never
                // satisfies the wait.
                return text ==
                       "Pylonwatch: Scheduled Shutdown Warning. 600 s left.\n"
                       "Pylonwatch: Scheduled Shutdown Aborted.\n";
            })) << daemon.Stderr();
        } else {
            // An absence can't be waited for: this first waits until the abort has been handled,
            // then allows time for a stray message.
            EXPECT_TRUE(Logged("countdown stopped"));
            std::this_thread::sleep_for(kAfterwards);
            EXPECT_FALSE(fs::exists(said));
        }
        // Ends this round's daemon, so that the next round can change the settings on disk and
        // start a new one that reads them. The returned log is not needed.
        StopAndReadLog();
    }
}

}  // namespace
