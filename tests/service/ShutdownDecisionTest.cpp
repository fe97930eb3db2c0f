// Stories of what a source of UPS state reports, through the service state's
// decisions, as the monitor sees them: when a shutdown countdown starts, goes
// on, holds and stops, and which events are shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/UpsNotices.h"
#include "service/ServiceState.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::seconds;

const std::string kRefused = "Shutdown failed: logind refused: Access denied";

class Sink : public NoticeSink {
public:
    void Send(std::uint16_t, std::span<const std::uint8_t> bytes) override {
        const ServiceDatagram d(bytes);
        switch (d.code()) {
            case SVC_CONNECTION:
                seen.push_back("conn:" + std::to_string(d.ReadInt32(12)));
                break;
            case SVC_EVENT:
                seen.push_back("evt:" + std::to_string(d.ReadInt32(8)));
                break;
            case SVC_COUNTDOWN:
                if (!waiting) {
                    seen.push_back("cd:" + std::to_string(d.ReadInt32(8)));
                }
                break;
            case SVC_POWER_OFF_FAILED: {
                PowerOffFailure failure;
                if (DecodePowerOffFailedNotice(bytes, failure) == UpsNoticeError::None &&
                    failure.why == kRefused) {
                    seen.push_back("failed:" + std::to_string(failure.retrySec));
                }
                break;
            }
            default:
                break;
        }
    }
    std::vector<std::string> seen;
    bool waiting = false;  // the ticks of a wait are checked by what is left
};

class Actions : public PowerActions {
public:
    void CountdownStarted() override {}
    void CountdownStopped() override {}
    void AtZero(const ZeroPlan&) override { ++zeros; }
    void Broadcast(const std::string&) override {}
    void PowerOffAgain() override { ++again; }
    int zeros = 0;
    int again = 0;  // power-offs asked for again
};

// One input and what the monitor sees from it. Inputs: "+" connected, "-"
// disconnected, "OB" on battery, "OL" on line power, "LB" / "LB-" battery
// low / normal, "lost" / "back" the UPS lost / recovered, "FSD", "CAL" /
// "CAL-" a calibration starts / ends, "R" a resume, "fresh" the fresh
// reading after it, "fig C R" the battery figures ("-": not given),
// "ctl ..." a control command, "~N" N seconds pass; "A+B" the changes of one
// reading, judged together; "silent" the UPS silent on battery, "refused" the
// power-off failed (the windows see "failed:N", N s to the next try, then
// "again:N", the power-offs asked for again so far), "open" a window opens
// (what it is sent, the figures left out).
// A wait expects one word: "left:N", "off" or "zero" (reached zero during
// the wait), then "again:N" when a power-off was asked for again in it.
struct Step {
    std::string input;
    // The complete list, in order. An empty one is a claim too: the input must send no connection,
    // event or countdown notice, as with {"CAL", {}}.
    std::vector<std::string> seen;
};

struct Story {
    const char* name;
    // The steps of a story share one service state and one clock, so each depends on those before
    // it.
    std::vector<Step> steps;
    // The charge limit comes first, then the runtime limit: {50, {}} makes a charge of 50 or less
    // count as low on battery, and {{}, 300} does the same for a runtime of 300 or less.
    LowThresholds low = {};
};

// An absent figure must stay apart from zero, which would be under any limit. A word that is no
// number makes std::stoi throw, which fails the test.
std::optional<int> Figure(const std::string& word) {
    return word == "-" ? std::nullopt : std::optional<int>(std::stoi(word));
}

class Decisions : public testing::TestWithParam<Story> {};

TEST_P(Decisions, AreWhatTheMonitorSees) {
    pwtest::TempDir dir;
    SettingsStore settingsStore(dir.str() + "/PWSettings.dat");
    LogStore logStore(dir.str() + "/PWEvt.dat");
    Sink sink;
    Actions actions;
    ServiceConfig config;
    config.dataDirectory = dir.str();
    config.startConnected = false;
    config.lowThresholds = GetParam().low;
    ServiceHooks hooks;
    hooks.actions = &actions;
    hooks.wallClock = [] { return 1136171045; };
    ServiceState state(settingsStore, logStore, config, sink, hooks);
    SteadyTime now{seconds(1000)};
    SettingsRecord record = SettingsStore::Defaults();
    record.setAcFailDelaySec(30);
    record.setBatteryLowDelaySec(10);
    record.setNotifyLeadSec(0);
    state.HandleRequest(BuildRequest(SVC_PUT_SETTINGS, &record), now);
    state.HandleRequest(BuildRequest(SVC_MONITOR_OPEN), now);
    sink.seen.clear();

    const std::map<std::string, UpsChange> changes = {
        {"+", UpsChange::Connected},           {"-", UpsChange::Disconnected},
        {"OB", UpsChange::AcFailure},          {"OL", UpsChange::AcNormal},
        {"LB", UpsChange::BatteryLow},         {"LB-", UpsChange::BatteryNormal},
        {"lost", UpsChange::UpsLost},          {"back", UpsChange::UpsRecovered},
        {"FSD", UpsChange::ForcedShutdown},    {"CAL", UpsChange::CalibrationStarted},
        {"CAL-", UpsChange::CalibrationEnded}, {"fresh", UpsChange::FreshReading},
        {"silent", UpsChange::SilentOnBattery}};
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const std::string& in = step.input;
        const int zerosBefore = actions.zeros;
        const int againBefore = actions.again;
        if (const auto it = changes.find(in); it != changes.end()) {
            state.SourceChange(it->second, now);
        } else if (in.size() > 1 && in.find('+') != std::string::npos) {
            std::vector<UpsChange> reading;
            std::istringstream parts(in);
            for (std::string part; std::getline(parts, part, '+');) {
                reading.push_back(changes.at(part));
            }
            state.SourceChanges(reading, now);
        } else if (in == "open") {
            state.HandleRequest(BuildRequest(SVC_MONITOR_OPEN), now);
        } else if (in == "R") {
            state.Resumed(now);
        } else if (in == "refused") {
            state.PowerOffFailed(now, kRefused);
            sink.seen.push_back("again:" + std::to_string(actions.again));
        } else if (in.rfind("fig ", 0) == 0) {
            std::istringstream words(in.substr(4));
            std::string charge, runtime;
            words >> charge >> runtime;
            state.SourceFigures(Figure(charge), Figure(runtime), now);
        } else if (in.rfind("ctl ", 0) == 0) {
            Command command;
            std::string error;
            ASSERT_TRUE(ParseCommand(in.substr(4), command, error)) << error;
            state.Apply(command, now);
        } else if (in[0] == '~') {
            sink.waiting = true;
            for (int i = 0; i < std::stoi(in.substr(1)); ++i) {
                now += seconds(1);
                state.Advance(now);
            }
            sink.waiting = false;
            const std::string left = actions.zeros > zerosBefore ? "zero"
                                     : state.countdown()
                                         ? "left:" + std::to_string(*state.countdown())
                                         : "off";
            // Events during a wait (the shutdown warning) are listed before it.
            sink.seen.push_back(left);
            if (actions.again > againBefore) {
                sink.seen.push_back("again:" + std::to_string(actions.again));
            }
        } else {
            FAIL() << "unknown input " << in;
        }
        EXPECT_EQ(sink.seen, step.seen) << "step " << index << ": " << in;
        sink.seen.clear();
        ++index;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stories, Decisions, testing::Values(
    Story{"LowBatteryOnLineCountsNothing", {
        {"+", {"conn:1"}}, {"LB", {"evt:2"}}, {"~60", {"off"}},
        {"OB", {"evt:1", "cd:10"}}, {"~10", {"evt:5", "zero"}}}},
    Story{"CriticalOutlivesTheServerAndTheDriver", {
        {"+", {"conn:1"}}, {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}},
        {"-", {"conn:0"}}, {"~4", {"left:6"}}, {"+", {"conn:1"}}, {"lost", {"evt:7"}},
        {"~6", {"evt:5", "zero"}}}},
    Story{"ContactLostOnBatteryNeitherStopsNorRestarts", {
        {"+", {"conn:1"}}, {"OB", {"evt:1", "cd:30"}}, {"-", {"conn:0"}}, {"~5", {"left:25"}},
        {"+", {"conn:1"}}, {"-", {"conn:0"}}, {"+", {"conn:1"}}, {"~24", {"left:1"}},
        {"~1", {"evt:5", "zero"}}}},
    Story{"OnlyALineReadingCallsItOff", {
        {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}}, {"lost", {"evt:7"}},
        // The monitor shows all normal at a recovery: what holds is said again.
        {"back", {"evt:8", "evt:1", "evt:2"}}, {"~3", {"left:7"}},
        {"OL", {"evt:3", "evt:6"}}, {"LB-", {"evt:4"}}, {"~20", {"off"}}}},
    Story{"OneReadingOnBatteryAndLowStartsTheShorterCountdownOnly", {
        {"+", {"conn:1"}}, {"OB+LB", {"evt:1", "evt:2", "cd:10"}}, {"OL+LB-", {"evt:3", "evt:4", "evt:6"}}}},
    Story{"ALowBatteryStaysLowUntilLinePower", {
        {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}}, {"LB-", {}}, {"~2", {"left:8"}},
        {"OL", {"evt:3", "evt:4", "evt:6"}}, {"~20", {"off"}}}},
    Story{"ForcedShutdownIsFinal", {
        {"+", {"conn:1"}}, {"OB", {"evt:1", "cd:30"}}, {"FSD", {"cd:5", "evt:5"}},
        {"OL", {"evt:3"}}, {"-", {"conn:0"}}, {"~5", {"zero"}}}},
    Story{"ForcedShutdownStopsOnlyByCommand", {
        {"FSD", {"cd:5", "evt:5"}}, {"ctl shutdown-aborted", {"evt:6"}}, {"~10", {"off"}},
        {"OB", {"evt:1", "cd:30"}}, {"OL", {"evt:3", "evt:6"}}}},
    Story{"AnAbortedCriticalCountdownStaysAbortedUntilLinePower", {
        {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}}, {"ctl shutdown-aborted", {"evt:6"}},
        {"-", {"conn:0"}}, {"+", {"conn:1"}}, {"~20", {"off"}}, {"OL", {"evt:3"}},
        {"OB", {"evt:1", "cd:10"}}}},
    Story{"CalibrationIsNoOutage", {
        {"+", {"conn:1"}}, {"CAL", {}}, {"OB", {}}, {"LB", {"evt:2"}}, {"~60", {"off"}},
        {"OL", {}}, {"LB-", {"evt:4"}}, {"CAL-", {}}}},
    Story{"ACalibrationEndingOnBatteryIsAnOutage", {
        {"CAL", {}}, {"OB", {}}, {"CAL-", {"evt:1", "cd:30"}}}},
    Story{"ACalibrationStopsAnOutagesCountdownAndHidesIt", {
        {"OB", {"evt:1", "cd:30"}}, {"CAL", {"cd:-10000"}}, {"~40", {"off"}}}},
    Story{"UpsLostOnLineStopsACommandsCountdownAndHidesIt", {
        {"+", {"conn:1"}}, {"ctl countdown 50", {"cd:50"}}, {"lost", {"evt:7", "cd:-10000"}},
        {"ctl countdown 50", {"cd:50"}}, {"ctl countdown off", {"cd:-10000"}}}},
    Story{"ChargeAtTheLimitOnBatteryIsLow", {
        {"fig 45 1200", {}}, {"~5", {"off"}}, {"OB", {"evt:1", "evt:2", "cd:10"}}}, {50, {}}},
    Story{"ChargeFallingToTheLimitOnBattery", {
        {"fig 80 1200", {}}, {"OB", {"evt:1", "cd:30"}}, {"fig 51 900", {}},
        {"fig 50 800", {"evt:2", "cd:10"}}, {"fig 60 900", {}}, {"OL", {"evt:3", "evt:4", "evt:6"}}},
     {50, {}}},
    Story{"RuntimeLimit", {
        {"OB", {"evt:1", "cd:30"}}, {"fig 90 301", {}}, {"fig 90 300", {"evt:2", "cd:10"}}},
     {{}, 300}},
    Story{"AFigureTheUpsDoesNotGiveNeverTriggers", {
        // Only a runtime limit, and the UPS gives only its charge.
        {"OB", {"evt:1", "cd:30"}}, {"fig 5 -", {}}, {"fig 1 -", {}}, {"~5", {"left:25"}}},
     {{}, 300}},
    Story{"ResumeOnLinePowerCallsItOff", {
        {"OB", {"evt:1", "cd:30"}}, {"~10", {"left:20"}}, {"R", {}}, {"~10", {"left:20"}},
        {"OL", {"evt:3", "evt:6"}}, {"fresh", {}}, {"~30", {"off"}}}},
    Story{"ResumeStillCriticalGoesOn", {
        {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}}, {"R", {}}, {"~5", {"left:10"}},
        {"fresh", {}}, {"~9", {"left:1"}}, {"~1", {"evt:5", "zero"}}}},
    // The runtime: no countdown runs past what the UPS has left, less the
    // machine's shutdown time (60 s).
    Story{"TheRuntimeShortensARunningCountdown", {
        {"OB", {"evt:1", "cd:30"}}, {"fig 80 75", {"cd:15"}}, {"~14", {"left:1"}},
        {"~1", {"evt:5", "zero"}}}},
    Story{"ARuntimeGrowingBackDoesNotLengthenIt", {
        {"OB", {"evt:1", "cd:30"}}, {"fig 80 70", {"cd:10"}}, {"fig 90 900", {}},
        {"~9", {"left:1"}}, {"~1", {"evt:5", "zero"}}}},
    Story{"AMissingRuntimeLeavesTheDelay", {
        {"fig 80 -", {}}, {"OB", {"evt:1", "cd:30"}}, {"fig 70 -", {}}, {"~5", {"left:25"}}}},
    Story{"RuntimeZeroEndsItAtOnce", {
        {"OB", {"evt:1", "cd:30"}}, {"fig 3 0", {"cd:0", "evt:5"}}, {"~5", {"off"}}}},
    Story{"AKnownRuntimeLimitsTheCountdownFromItsStart", {
        {"fig 80 70", {}}, {"OB", {"evt:1", "cd:30", "cd:10"}}, {"fig 80 100", {}}}},
    // Silent on battery: the forced path, a few seconds.
    Story{"SilenceOnBatteryIsTheForcedPath", {
        {"OB", {"evt:1", "cd:30"}}, {"LB+silent", {"evt:2", "cd:5", "evt:5"}},
        {"~5", {"zero"}}}},
    // After zero nothing starts again, whatever the UPS does next.
    Story{"NothingStartsAgainAfterZero", {
        {"OB", {"evt:1", "cd:30"}}, {"~30", {"evt:5", "zero"}}, {"OL", {"evt:3"}},
        {"OB", {"evt:1"}}, {"~40", {"off"}}, {"LB+silent", {"evt:2"}}, {"FSD", {}},
        {"~10", {"off"}}}},
    // A refused power-off is asked for again every 30 s while critical, and
    // every window hears of it, one that opens later too, until mains return.
    Story{"ARefusedPowerOffIsAskedForAgain", {
        {"OB+LB", {"evt:1", "evt:2", "cd:10"}}, {"~10", {"evt:5", "zero"}},
        {"refused", {"failed:30", "again:0"}}, {"~30", {"off", "again:1"}},
        {"refused", {"failed:30", "again:1"}}, {"open", {"evt:1", "evt:2", "conn:0", "failed:30"}},
        {"OL", {"evt:3"}}, {"~30", {"off"}}, {"open", {"evt:2", "conn:0"}}}},
    // Not critical (the AC failure delay ended): said, not asked for again.
    Story{"ARefusedPowerOffOffCriticalIsSaidOnce", {
        {"OB", {"evt:1", "cd:30"}}, {"~30", {"evt:5", "zero"}},
        {"refused", {"failed:0", "again:0"}}, {"~40", {"off"}}}},
    Story{"ResumeWithoutAReadingGoesOnAfterTheWait", {
        {"OB", {"evt:1", "cd:30"}}, {"LB", {"evt:2", "cd:10"}}, {"R", {}}, {"~14", {"left:10"}},
        {"~11", {"evt:5", "zero"}}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

namespace {

// A service restarted in the middle of an outage, as two service states one
// after the other over the same files, with a wall clock of the test's own.
class RestartTest : public testing::Test {
public:
    // Starts a service state as a restart would: Load, then the settings, then RestoreCountdown.
    // The stores, sink and actions belong to the fixture and outlast each state, so zeros adds up
    // over both runs.
    std::unique_ptr<ServiceState> Make() {
        ServiceConfig config;
        config.dataDirectory = dir.str();
        // Names the file that carries a countdown from one state to the next; the stories above
        // leave it unset.
        config.countdownFile = dir.str() + "/" + kCountdownFileName;
        ServiceHooks hooks;
        hooks.actions = &actions;
        // Captures the fixture, not the value, so a change to `wall` is seen by a state already
        // running.
        hooks.wallClock = [this] { return wall; };
        auto state = std::make_unique<ServiceState>(settingsStore, logStore, config, sink, hooks);
        state->Load();
        SettingsRecord record = SettingsStore::Defaults();
        record.setAcFailDelaySec(30);
        record.setBatteryLowDelaySec(10);
        state->HandleRequest(BuildRequest(SVC_PUT_SETTINGS, &record), now);
        state->RestoreCountdown(now);
        return state;
    }
    // Moves both clocks together, as while a service runs. Time spent down is made by raising
    // `wall` alone.
    void Wait(int secs) {
        for (int i = 0; i < secs; ++i) {
            now += seconds(1);
            ++wall;
            state->Advance(now);
        }
    }
    bool FileThere() const { return std::filesystem::exists(dir.path() / kCountdownFileName); }

    // The order of these members matters: the stores take their paths from `dir`, so it must be
    // built first, and `state` comes last so that it is destroyed before everything it was given.
    pwtest::TempDir dir;
    SettingsStore settingsStore{dir.str() + "/PWSettings.dat"};
    LogStore logStore{dir.str() + "/PWEvt.dat"};
    Sink sink;
    Actions actions;
    std::int32_t wall = 1700000000;
    SteadyTime now{seconds(1000)};
    std::unique_ptr<ServiceState> state;
};

// Of 30 seconds, 12 pass while running and 5 while down, which leaves 13. `now` does not move
// between the two states, so those 5 can come only from the wall clock.
TEST_F(RestartTest, TheSameOutageGoesOnFromItsDeadline) {
    state = Make();
    state->SourceChanges({UpsChange::Connected, UpsChange::AcFailure}, now);
    Wait(12);
    ASSERT_EQ(state->countdown(), 18);
    ASSERT_TRUE(FileThere());
    state.reset();  // killed
    wall += 5;      // down for five seconds
    state = Make();
    // The new state is told of the outage again, and must carry on at 13, not start at 30.
    state->SourceChanges({UpsChange::Connected, UpsChange::AcFailure}, now);
    EXPECT_EQ(state->countdown(), 13);
    // Worse than before: the sooner of the two ends.
    state->SourceChange(UpsChange::BatteryLow, now);
    EXPECT_EQ(state->countdown(), 10);
    Wait(10);
    EXPECT_EQ(actions.zeros, 1);
    EXPECT_FALSE(FileThere()) << "a countdown at its end is done with";
}

// The countdown of 10 seconds ended long before the 600 seconds down were over. There is no Wait
// after the restart, so zero must come without a single tick.
TEST_F(RestartTest, ADeadlinePassedWhileDownEndsAtOnce) {
    state = Make();
    state->SourceChanges({UpsChange::AcFailure, UpsChange::BatteryLow}, now);
    state.reset();
    wall += 600;
    state = Make();
    state->SourceChanges({UpsChange::AcFailure, UpsChange::BatteryLow}, now);
    EXPECT_EQ(actions.zeros, 1);
}

struct Forgotten {
    const char* name;
    // Runs between the two states and must leave `state` reset, so that the first is gone before
    // the second is made.
    std::function<void(RestartTest&)> between;
};

// RestartTest is already a testing::Test, so the parameter is added by WithParamInterface;
// TestWithParam would bring in a second Test base.
class RestartForgets : public RestartTest, public testing::WithParamInterface<Forgotten> {};

// In each case the second outage must get its full 30 seconds. Had the old deadline been kept, it
// would be past after the 61 seconds, and the countdown would end at once.
TEST_P(RestartForgets, TheEarlierCountdown) {
    state = Make();
    state->SourceChange(UpsChange::AcFailure, now);
    ASSERT_TRUE(FileThere());
    GetParam().between(*this);
    state = Make();
    Wait(61);  // nothing calls for a countdown soon after the start
    state->SourceChange(UpsChange::AcFailure, now);
    EXPECT_EQ(state->countdown(), 30);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RestartForgets, testing::Values(
    Forgotten{"LinePowerBeforeTheRestart", [](RestartTest& t) {
        t.state->SourceChange(UpsChange::AcNormal, t.now);
        // The file must go as soon as line power is back, not only when the service stops.
        EXPECT_FALSE(t.FileThere());
        t.state.reset(); }},
    Forgotten{"LinePowerWhileDown", [](RestartTest& t) { t.state.reset(); }},
    Forgotten{"AnotherBoot", [](RestartTest& t) {
        t.state.reset();
        // Written after the reset, so the first state cannot write over it. The stream is a
        // temporary, closed at the end of the statement, so the content is on file before the next
        // Make reads it.
        std::ofstream(t.dir.path() / kCountdownFileName) << "boot other\ndeadline 1\nurgency 1\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace

namespace {

// The event log says when the runtime shortened a countdown, once a
// countdown (a runtime that keeps falling faster than the clock is not a
// record every poll).
TEST(RuntimeLimit, IsSaidInTheEventLogOnceACountdown) {
    pwtest::TempDir dir;
    SettingsStore settingsStore(dir.str() + "/PWSettings.dat");
    LogStore logStore(dir.str() + "/PWEvt.dat");
    Sink sink;
    Actions actions;
    ServiceConfig config;
    config.startConnected = false;
    config.shutdownTime = std::chrono::seconds(30);
    ServiceHooks hooks;
    hooks.actions = &actions;
    hooks.wallClock = [] { return 1136171045; };
    ServiceState state(settingsStore, logStore, config, sink, hooks);
    SteadyTime now{seconds(1000)};
    SettingsRecord record = SettingsStore::Defaults();
    record.setAcFailDelaySec(600);
    state.HandleRequest(BuildRequest(SVC_PUT_SETTINGS, &record), now);
    const auto records = [&] {
        std::vector<std::string> texts;
        for (const CEventRecord& r : logStore.List()) {
            if (r.m_description.find("s of battery left") != std::string::npos) {
                texts.push_back(r.m_description);
            }
        }
        return texts;
    };
    state.SourceChanges({UpsChange::Connected, UpsChange::AcFailure}, now);
    ASSERT_EQ(state.countdown(), 600);
    state.SourceFigures(80, 300, now);
    EXPECT_EQ(state.countdown(), 270);
    state.SourceFigures(70, 200, now);
    EXPECT_EQ(state.countdown(), 170);
    EXPECT_EQ(records(), (std::vector<std::string>{
                             "The UPS has 300 s of battery left and the shutdown takes 30 s: the "
                             "countdown ends in at most 270 s"}));
    // A new outage, a new countdown: said again.
    state.SourceChange(UpsChange::AcNormal, now);
    state.SourceChange(UpsChange::AcFailure, now);
    EXPECT_EQ(state.countdown(), 170);
    EXPECT_EQ(records().size(), 2u);
}

}  // namespace
