// The shutdown's duties at upsd against a scripted upsd that records what it
// is told: the primary's FSD and its wait for the other machines, and the UPS
// turned off after the shutdown only where it may be and only by the
// machine that goes down last.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>

#include "service/source/nut/NutShutdownDuty.h"
#include "tests/service/ScriptedUpsd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One report from the duty, in the order it came. The flag is kept beside the text because some
// tests demand the event log while others accept the line in either log.
struct Said {
    std::string text;
    bool eventLog;
};

// Drives a session and a duty against one scripted upsd from the test's own thread, so nothing
// moves unless RunUntil turns the loop. The callbacks hold this, so a harness must stay where it
// was built.
class Harness {
public:
    // Without a delay the duty is not asked to turn the UPS off, and turnOff remembers that for
    // Settle. The default host sync time of 15 s leaves room within Begin's limit of 25 s.
    Harness(ScriptedUpsd& upsd, bool primary, std::optional<int> delay,
            std::chrono::seconds hostSync = 15s, bool dryRun = false)
        : turnOff(delay.has_value()),
          session(Target(upsd), Options(primary),
                  [this](const std::string& line) { log.push_back(line); }),
          duty(session, DutyOptions(delay, hostSync, dryRun),
               [this](const std::string& text, bool ev) {
                   said.push_back({text, ev});
               }) {
        session.Start(Clock::now());
    }

    static NutTarget Target(ScriptedUpsd& upsd) {
        NutTarget target;
        target.host = "127.0.0.1";
        target.port = upsd.port();
        target.ups = "ups1";
        return target;
    }
    static NutSession::Options Options(bool primary) {
        NutSession::Options options;
        // Short polls keep the tests quick: Settle's two polls take a fraction of a second.
        options.poll = 100ms;
        options.replyTimeout = 2s;
        options.login = NutLogin{"pylonwatch", "secret"};
        options.primary = primary;
        return options;
    }
    static NutShutdownDuty::Options DutyOptions(std::optional<int> delay,
                                                std::chrono::seconds hostSync, bool dryRun) {
        NutShutdownDuty::Options options;
        options.dryRun = dryRun;
        options.turnOffDelaySec = delay;
        options.hostSync = hostSync;
        options.shutdownTime = 10s;
        options.trackingWait = 2s;
        return options;
    }

    // Returns without a word when the limit passes, so the caller must check the result itself. A
    // condition that already holds costs no round.
    void RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = Clock::now() + limit;
        while (!done() && Clock::now() < end) {
            // The list is built anew each round because the session's socket comes and goes with
            // its connection.
            std::vector<pollfd> fds;
            session.AddPollFds(fds);
            ::poll(fds.data(), fds.size(), 10);
            session.HandlePoll(fds, Clock::now());
            // The session works before the duty, so the duty sees in the same round what the last
            // answers changed. The 10 ms limit on the poll above lets both notice their own
            // timeouts when upsd is silent.
            session.Advance(Clock::now());
            duty.Advance(Clock::now());
            (void)session.TakeChanges();
        }
    }
    // Logged in (and the check made, when one is asked for).
    void Settle() {
        RunUntil([this] { return session.Polls() >= 2 && !duty.Busy(); });
        // A missing answer to the check is no failure here: after 2 s the test goes on and
        // compares CanTurnOff itself.
        if (turnOff) {
            RunUntil([this] { return duty.CanTurnOff().has_value(); }, 2s);
        }
    }
    bool Begin() {
        bool ready = false;
        duty.Begin(Clock::now(), [&ready] { ready = true; });
        // The duty calls back only when the machine may go down, which can take the whole host
        // sync time, so the limit has to be above it.
        RunUntil([&ready] { return ready; }, 25s);
        return ready;
    }
    bool SaidInEventLog(const std::string& part) const {
        // The text must be in an event-log line; the same words in an ordinary line do not count.
        return std::any_of(said.begin(), said.end(), [&](const Said& s) {
            return s.eventLog && s.text.find(part) != std::string::npos;
        });
    }
    // Serves as the message of failed checks and for lines that may stand in either log.
    std::string All() const {
        std::string text;
        for (const Said& s : said) {
            text += (s.eventLog ? "[event] " : "") + s.text + "\n";
        }
        return text;
    }

    bool turnOff;
    // The logs are declared before the session and the duty, so they exist before a callback can
    // write to them and outlive both.
    std::vector<std::string> log;
    std::vector<Said> said;
    NutSession session;
    NutShutdownDuty duty;
};

// After the check: what the shutdown itself sent.
std::vector<std::string> SentSince(const ScriptedUpsd& upsd, std::size_t from) {
    const std::vector<std::string> all = upsd.Recorded();
    // The clamp keeps the start inside the list: from 5 with 3 commands recorded gives an empty
    // result and not an invalid range.
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

struct Row {
    const char* name;
    ScriptedUpsd::Script script;
    bool primary;
    // Makes the test report a failed power-off once the duty has said it is ready.
    bool powerOffFails;
    std::vector<std::string> sent;  // by the shutdown, in order
    const char* eventLine;          // a part of an event-log line
    // Expected after the check and before the shutdown. It is about the UPS and the user's rights,
    // not the role: a secondary can have true here and still send nothing.
    std::optional<bool> canTurnOff;
};

// Changes only what a row names; the rest keeps the script's defaults, so a row shows just what
// sets it apart.
ScriptedUpsd::Script With(std::function<void(ScriptedUpsd::Script&)> change) {
    ScriptedUpsd::Script script;
    change(script);
    return script;
}

class TurnOff : public testing::TestWithParam<Row> {};

TEST_P(TurnOff, DoesWhatTheUpsAndTheRoleAllow) {
    const Row& row = GetParam();
    ScriptedUpsd upsd(row.script);
    // The 30 is the delay that the rows expect in SET VAR and in the event line.
    Harness h(upsd, row.primary, 30);
    h.Settle();
    EXPECT_EQ(h.duty.CanTurnOff(), row.canTurnOff) << h.All();
    // Counted after the check, so that what the check itself sent is not taken for the shutdown's.
    const std::size_t before = upsd.Recorded().size();
    ASSERT_TRUE(h.Begin()) << h.All();
    if (row.powerOffFails) {
        h.duty.PowerOffFailed();
        // The loop must turn again for the stop to reach upsd. With four commands expected and
        // three sent by Begin, it runs until the fourth is recorded or 3 s pass.
        h.RunUntil([&] { return SentSince(upsd, before).size() >= row.sent.size(); }, 3s);
    }
    EXPECT_EQ(SentSince(upsd, before), row.sent) << h.All();
    EXPECT_TRUE(h.SaidInEventLog(row.eventLine)) << h.All();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, TurnOff, testing::Values(
    Row{"DoneByThePrimary", {}, true, false,
        {"FSD ups1", "SET VAR ups1 ups.delay.shutdown 30", "INSTCMD ups1 shutdown.return"},
        "turns its output off 30 s from now and on again when mains return", true},
    Row{"DoneByTheOnlyMachine", {}, false, false,
        {"SET VAR ups1 ups.delay.shutdown 30", "INSTCMD ups1 shutdown.return"},
        "turns its output off 30 s", true},
    Row{"RefusedForRights", With([](auto& s) { s.mayCommand = false; }), true, false,
        {"FSD ups1"}, "the user may not give ups1 commands", false},
    Row{"RefusedForTheDelaysRight", With([](auto& s) { s.maySet = false; }), true, false,
        {"FSD ups1"}, "may not set ups.delay.shutdown", false},
    Row{"NotSupportedByTheUps", With([](auto& s) { s.commands = {"load.off"}; }), true, false,
        {"FSD ups1"}, "offers no shutdown.return", false},
    Row{"TheDriverRefuses", With([](auto& s) { s.driverAnswer = "FAILED"; }), true, true,
        {"FSD ups1", "SET VAR ups1 ups.delay.shutdown 30", "INSTCMD ups1 shutdown.return"},
        "refused to turn it off", true},
    Row{"PowerOffFailedStopsIt", {}, true, true,
        {"FSD ups1", "SET VAR ups1 ups.delay.shutdown 30", "INSTCMD ups1 shutdown.return",
         "INSTCMD ups1 shutdown.stop"},
        "the UPS was told to stay on (shutdown.stop)", true},
    Row{"ASecondaryRefuses", With([](auto& s) { s.otherLogins = 2; }), false, false,
        {}, "this machine is a secondary of ups1 and 2 other machines are logged in", true},
    Row{"NotGrantedThePrimaryRoleIsASecondary",
        With([](auto& s) { s.otherLogins = 1; s.mayBePrimary = false; }), true, false,
        {}, "this machine is a secondary of ups1 and 1 other machine is logged in", true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PrimaryDuty, WaitsForTheOthersToLogOut) {
    ScriptedUpsd upsd(With([](auto& s) { s.otherLogins = 2; }));
    // No turn-off is asked for, so FSD is the only command that may be recorded and the whole
    // record can be compared.
    Harness h(upsd, true, std::nullopt);
    h.Settle();
    EXPECT_TRUE(upsd.Primary());
    // Taken after the login, so the time measured is the duty's wait alone.
    const auto start = Clock::now();
    ASSERT_TRUE(h.Begin()) << h.All();
    // Two more polls of the logins: the others left one after the other.
    EXPECT_GE(Clock::now() - start, 1500ms);
    EXPECT_EQ(upsd.Recorded(), std::vector<std::string>{"FSD ups1"});
    EXPECT_TRUE(h.SaidInEventLog("Set FSD on ups1")) << h.All();
    EXPECT_NE(h.All().find("have logged out"), std::string::npos) << h.All();
}

TEST(PrimaryDuty, GoesOnAfterTheHostSyncTime) {
    ScriptedUpsd upsd(With([](auto& s) {
        s.otherLogins = 1;
        // The other machine never leaves, so only the host sync time can end the wait.
        s.othersLeaveAfterFsd = false;
    }));
    Harness h(upsd, true, std::nullopt, 2s);
    h.Settle();
    const auto start = Clock::now();
    ASSERT_TRUE(h.Begin()) << h.All();
    // The lower bound shows that the duty waited the full time and did not give up early.
    EXPECT_GE(Clock::now() - start, 2s);
    EXPECT_TRUE(h.SaidInEventLog("host sync time (2 s) passed with 1 other logins left"))
        << h.All();
}

TEST(PrimaryDuty, ASecondaryWithoutTheTurnOffHasNothingToDo) {
    ScriptedUpsd upsd(With([](auto& s) { s.otherLogins = 3; }));
    Harness h(upsd, false, std::nullopt);
    h.RunUntil([&] { return h.session.Polls() >= 2; });
    bool ready = false;
    // Called directly and not through the harness: ready must be set before Begin returns, without
    // one round of the loop.
    h.duty.Begin(Clock::now(), [&ready] { ready = true; });
    EXPECT_TRUE(ready);
    EXPECT_TRUE(upsd.Recorded().empty());
}

TEST(PrimaryDuty, ADryRunOnlySaysWhatItWouldDo) {
    ScriptedUpsd upsd(With([](auto& s) { s.otherLogins = 1; }));
    // A primary with a delay has both duties, so the dry run has to speak of FSD and of the
    // turn-off.
    Harness h(upsd, true, 30, 15s, true);
    h.Settle();
    const std::size_t before = upsd.Recorded().size();
    ASSERT_TRUE(h.Begin()) << h.All();
    EXPECT_TRUE(SentSince(upsd, before).empty()) << h.All();
    EXPECT_NE(h.All().find("dry run: would set FSD on ups1"), std::string::npos) << h.All();
    EXPECT_NE(h.All().find("dry run: would tell the UPS to turn off 30 s"), std::string::npos)
        << h.All();
}

TEST(PrimaryDuty, ASecondaryLogsOutAtOnceSoThePrimaryNeedNotWait) {
    ScriptedUpsd upsd(With([](auto& s) { s.otherLogins = 1; }));
    Harness h(upsd, false, std::nullopt);
    h.RunUntil([&] { return h.session.Polls() >= 2; });
    // Without a login at this point the last check would hold from the start and prove nothing.
    ASSERT_TRUE(h.session.LoggedIn());
    h.duty.Begin(Clock::now(), true);
    // Asking for an open connection tells a logout from a lost connection, which would end the
    // login too.
    h.RunUntil([&] { return h.session.IsOpen() && !h.session.LoggedIn(); }, 3s);
    EXPECT_FALSE(h.session.LoggedIn());
}

// A upsd with another machine logged in that stays, which closes the
// connection once FSD is set.
ScriptedUpsd::Script GoneAtFsd() {
    return With([](auto& s) {
        s.otherLogins = 1;
        // With the other login staying, the wait can end only by the lost connection or by the
        // host sync time.
        s.othersLeaveAfterFsd = false;
        s.closeAfterFsd = true;
    });
}

TEST(PrimaryDuty, WithUpsdGoneThereIsNobodyToWaitFor) {
    ScriptedUpsd upsd(GoneAtFsd());
    Harness h(upsd, true, std::nullopt, 10s);
    h.Settle();
    const auto start = Clock::now();
    ASSERT_TRUE(h.Begin()) << h.All();
    // Half the host sync time of 10 s: a duty that waited it out would fail here.
    EXPECT_LT(Clock::now() - start, 5s) << h.All();
    EXPECT_NE(h.All().find("lost upsd while waiting"), std::string::npos) << h.All();
}

TEST(PrimaryDuty, AConnectionLostDuringTheWaitEndsItCleanly) {
    ScriptedUpsd upsd(GoneAtFsd());
    Harness h(upsd, true, std::nullopt, 2s);
    h.Settle();
    ASSERT_TRUE(h.session.IsPrimary());
    ASSERT_TRUE(h.Begin()) << h.All();
    // The next connection is a clean one: it logs in, claims and polls again.
    const std::uint64_t polls = h.session.Polls();
    // The role belongs to a connection, so it has to be claimed again; three more polls show that
    // the new connection keeps working.
    h.RunUntil([&] { return h.session.Polls() >= polls + 3 && h.session.IsPrimary(); }, 8s);
    EXPECT_GE(h.session.Polls(), polls + 3) << h.All();
    EXPECT_TRUE(h.session.IsPrimary());
}

TEST(PrimaryDuty, NoUpsdNoWait) {
    ScriptedUpsd upsd({});
    Harness h(upsd, true, 30);
    h.Settle();
    h.session.Stop();  // upsd gone
    EXPECT_TRUE(h.Begin()) << h.All();
    // Being ready is not enough: nothing may be left pending for a upsd that is not there.
    EXPECT_FALSE(h.duty.Busy());
}

}  // namespace
