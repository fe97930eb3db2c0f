// The service's notices, countdown and stores, byte by byte, without
// sockets: the requests go in as datagrams and what it sends is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/service/ServiceStateFixture.h"

namespace {

using namespace servicetest;

// No SVC_MONITOR_OPEN is requested here, which is what keeps the sink empty. The wait gives
// Advance its chance to send something too, beyond what the commands themselves might send.
TEST_F(ServiceStateTest, NothingIsSentToTheMonitorBeforeItAnnouncesItself) {
    Do("disconnect");
    Do("ac-failure");
    Do("close-monitor");
    Wait(3);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_FALSE(logStore.List().IsEmpty());  // the log is kept all the same
}

// The commands in before run while no monitor is open; notices is the exact answer to the opening,
// order included.
struct OpenCase {
    const char* name;
    std::vector<const char*> before;
    std::vector<std::string> notices;
};

// WithParamInterface adds only the parameter. The fixture already derives from testing::Test, and
// TestWithParam would bring in a second one.
class MonitorOpen : public ServiceStateTest, public testing::WithParamInterface<OpenCase> {};

// No time passes before the opening, so a countdown is shown at its starting value. In BothLow the
// AC failure starts 600 and the low battery cuts it to 120. In Warned the 30 seconds already lie
// within the lead of 60, so the warning, evt:5, is in force as well.
TEST_P(MonitorOpen, SendsTheConnectionAndTheEventsInForce) {
    SetDelays(600, 120, 60);
    for (const char* command : GetParam().before) {
        Do(command);
    }
    sink.sent.clear();
    Request(SVC_MONITOR_OPEN);
    EXPECT_EQ(Notices(), GetParam().notices);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(States, MonitorOpen, testing::Values(
    OpenCase{"AllNormal",      {},                                 {"conn:1"}},
    OpenCase{"Disconnected",   {"disconnect"},                     {"conn:0"}},
    OpenCase{"RawState",       {"connection 2"},                   {"conn:2"}},
    OpenCase{"AcFailure",      {"ac-failure"},                     {"conn:1", "evt:1", "cd:600"}},
    OpenCase{"BothLow",        {"ac-failure", "battery-low"},      {"conn:1", "evt:1", "evt:2", "cd:120"}},
    OpenCase{"Warned",         {"countdown 30"},                   {"conn:1", "evt:5", "cd:30"}},
    OpenCase{"BackToNormal",   {"ac-failure", "ac-normal"},        {"conn:1"}},
    OpenCase{"UpsLost",        {"ac-failure", "ups-lost"},         {"conn:1", "evt:7"}},
    OpenCase{"Recovered",      {"battery-low", "ups-lost", "ups-recovered"}, {"conn:1"}},
    // The monitor shows the UPS-lost lamp until a connection notice replaces
    // it: the disconnected lamp must come last, as it did when it happened.
    OpenCase{"LostThenDisconnected", {"ups-lost", "disconnect"},   {"evt:7", "conn:0"}},
    OpenCase{"CountdownWhileDisconnected", {"disconnect", "countdown 30"}, {"evt:5", "conn:0", "cd:30"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct ChangeCase {
    // Only command is under test; before sets the scene, and its notices are thrown away.
    const char* name;
    std::vector<const char*> before;
    const char* command;
    std::vector<std::string> notices;
};

class Changes : public ServiceStateTest, public testing::WithParamInterface<ChangeCase> {};

// A new cause may shorten a running countdown but not lengthen it. A low battery during the 600 of
// an AC failure sends cd:120, while an AC failure during the 120 of a low battery sends its event
// alone. A forced shutdown asks for 5 seconds, so with 3 left it sends nothing.
TEST_P(Changes, AreSentAsTheyHappen) {
    SetDelays(600, 120, 60);
    // The monitor has to be open first, or none of the commands would send anything.
    Request(SVC_MONITOR_OPEN);
    for (const char* command : GetParam().before) {
        Do(command);
    }
    sink.sent.clear();
    Do(GetParam().command);
    EXPECT_EQ(Notices(), GetParam().notices);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Commands, Changes, testing::Values(
    ChangeCase{"Connect",            {},               "connect",          {"conn:1"}},
    ChangeCase{"Disconnect",         {},               "disconnect",       {"conn:0"}},
    ChangeCase{"AcFailureCounts",    {},               "ac-failure",       {"evt:1", "cd:600"}},
    ChangeCase{"BatteryLowShortens", {"ac-failure"},   "battery-low",      {"evt:2", "cd:120"}},
    ChangeCase{"AcFailureKeepsShorter", {"battery-low"}, "ac-failure",     {"evt:1"}},
    ChangeCase{"AcNormalAborts",     {"ac-failure"},   "ac-normal",        {"evt:3", "evt:6"}},
    ChangeCase{"AcNormalAlone",      {},               "ac-normal",        {"evt:3"}},
    // With AC present nothing calls for a shutdown any more.
    ChangeCase{"BatteryNormalAborts", {"battery-low"}, "battery-normal",   {"evt:4", "evt:6"}},
    ChangeCase{"BatteryNormalOnAcFailureCounts", {"ac-failure", "battery-low"}, "battery-normal", {"evt:4"}},
    ChangeCase{"BatteryNormalAlone", {},               "battery-normal",   {"evt:4"}},
    ChangeCase{"Warning",            {},               "shutdown-warning", {"evt:5"}},
    ChangeCase{"Aborted",            {"countdown 99"}, "shutdown-aborted", {"evt:6"}},
    ChangeCase{"UpsLost",            {},               "ups-lost",         {"evt:7"}},
    ChangeCase{"UpsRecovered",       {"ups-lost"},     "ups-recovered",    {"evt:8"}},
    ChangeCase{"ForcedShutdown",     {},               "forced-shutdown",  {"cd:5", "evt:5"}},
    ChangeCase{"ForcedShutdownShortens", {"ac-failure"}, "forced-shutdown", {"cd:5", "evt:5"}},
    ChangeCase{"ForcedShutdownKeepsShorter", {"countdown 3"}, "forced-shutdown", {}},
    ChangeCase{"RawEvent",           {},               "event 42",         {"evt:42"}},
    ChangeCase{"CountdownOff",       {"countdown 99"}, "countdown off",    {"cd:-10000"}},
    ChangeCase{"CloseMonitor",       {},               "close-monitor",    {"8"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ServiceStateTest, ASecondMonitorOpenSendsTheStateAgain) {
    SetDelays(600, 120, 60);
    Request(SVC_MONITOR_OPEN);
    Do("battery-low");
    // Drops the first opening's answer and the notices of battery-low, so what is compared is the
    // second answer alone. The clock has not moved, hence the full 120 again.
    sink.sent.clear();
    Request(SVC_MONITOR_OPEN);  // the monitor was restarted
    EXPECT_EQ(Notices(), (std::vector<std::string>{"conn:1", "evt:2", "cd:120"}));
}

TEST_F(ServiceStateTest, CountdownTicksWarnsAtTheLeadAndIsAbortedWhenAcReturns) {
    SetDelays(6, 600, 3);
    Request(SVC_MONITOR_OPEN);
    sink.sent.clear();
    Do("ac-failure");
    Wait(4);
    // The failure sends evt:1 and cd:6 at once, then four seconds bring 5, 4, 3 and 2. The warning
    // follows cd:3, as 3 is the lead, and is not repeated at 2.
    EXPECT_EQ(Notices(),
              (std::vector<std::string>{"evt:1", "cd:6", "cd:5", "cd:4", "cd:3", "evt:5", "cd:2"}));
    Do("ac-normal");
    // Two seconds were left, so five more run well past the moment zero would have come. A
    // countdown that was still alive would show up as further notices.
    Wait(5);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"evt:3", "evt:6"}));
    EXPECT_FALSE(state->countdown().has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "CLOSEAPP.INI"));
}

TEST_F(ServiceStateTest, EveryWayACountdownStopsTellsTheActions) {
    for (const char* stop :
         {"ac-normal", "shutdown-aborted", "countdown off", "disconnect", "ups-lost"}) {
        // Undoes the "disconnect" of the round before, so that the AC failure is counted down from
        // a connected state each time.
        Do("connect");
        Do("ac-failure");
        // Forgets "started", so the comparison demands exactly one "stopped" for each way of
        // stopping, neither none nor two.
        actions.calls.clear();
        Do(stop);
        EXPECT_EQ(actions.calls, (std::vector<std::string>{"stopped"})) << stop;
    }
}

TEST_F(ServiceStateTest, WarningAndAbortGoToTheTerminalsOnlyWhenTheSettingsSaySo) {
    for (std::int32_t broadcast : {0, 1}) {
        SettingsRecord record = state->settings();
        record.setBroadcastWarnings(broadcast);
        Request(SVC_PUT_SETTINGS, &record);
        // The lead of 120 is longer than the delay of 60, so the warning is due as soon as the
        // countdown starts and names the full 60 seconds; no waiting is needed. SetDelays edits
        // the current settings, so the broadcast choice just stored is kept.
        SetDelays(60, 600, 120);
        actions.calls.clear();
        Do("ac-failure");
        Do("ac-normal");
        std::vector<std::string> expected = {"started", "stopped"};
        if (broadcast) {
            expected = {"started", "wall:Pylonwatch: Scheduled Shutdown Warning. 60 s left.",
                        "stopped", "wall:Pylonwatch: Scheduled Shutdown Aborted."};
        }
        EXPECT_EQ(actions.calls, expected) << broadcast;
    }
}

TEST_F(ServiceStateTest, SettingsWithoutLinuxCounterpartAreNotedOnceAtStart) {
    SettingsRecord record = state->settings();
    record.setTurnOffUps(1);
    record.setAutoSaveFiles(1);
    // Written straight to the store, past the running state. Make then builds a new state that
    // loads the file, as a restart would; the log is cleared in between to leave only the lines of
    // that start.
    ASSERT_TRUE(settingsStore.Save(record));
    logLines.clear();
    Make();
    // Counts the lines instead of just looking for one, so a note given twice fails the test.
    auto count = [this](const char* words) {
        return std::count_if(logLines.begin(), logLines.end(), [&](const std::string& line) {
            return line.find(words) != std::string::npos;
        });
    };
    EXPECT_EQ(count("turn the UPS off"), 1);
    // Saving the applications' files acts (the windows end their sessions
    // before zero): nothing to note.
    EXPECT_EQ(count("save the applications' files"), 0);
    // The note changes nothing in the settings: both choices are still set after loading.
    EXPECT_EQ(state->settings().turnOffUps(), 1);
    EXPECT_EQ(state->settings().autoSaveFiles(), 1);
}

// A real source turns the UPS off or says why it cannot: the start says
// nothing of a turn-off that only the simulator leaves to the log.
TEST_F(ServiceStateTest, ATurnOffARealSourceAnswersForIsNotNotedAtStart) {
    SettingsRecord record = state->settings();
    record.setTurnOffUps(1);
    ASSERT_TRUE(settingsStore.Save(record));
    logLines.clear();
    // Make copies this function into the hooks, so setting it afterwards would not reach the
    // state. The test before this one leaves it empty and gets the note.
    sourceTurnsOffUps = [] { return true; };
    Make();
    EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                            [](const std::string& line) {
                                return line.find("turn the UPS off") != std::string::npos;
                            }),
              0);
}

TEST_F(ServiceStateTest, DisconnectAndUpsLostStopTheCountdownSilently) {
    Request(SVC_MONITOR_OPEN);
    for (const char* stop : {"disconnect", "ups-lost"}) {
        // Needed for the second round, which would otherwise start disconnected by the first.
        Do("connect");
        Do("countdown 50");
        Do(stop);
        // Cleared after the stop, so the notice of the stop itself does not count. What must stay
        // silent are the two seconds after it, in which a live countdown of 50 would have ticked.
        sink.sent.clear();
        Wait(2);
        EXPECT_TRUE(Notices().empty()) << stop;
    }
}

// With a lead of 2 an ordinary countdown would warn at cd:2. Here evt:5 comes straight after cd:5
// and not again at 2, and the ticks run down to and including cd:0.
TEST_F(ServiceStateTest, ForcedShutdownWarnsAtOnceWhateverTheLead) {
    SetDelays(600, 120, 2);
    Request(SVC_MONITOR_OPEN);
    sink.sent.clear();
    Do("forced-shutdown");
    Wait(5);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"cd:5", "evt:5", "cd:4", "cd:3", "cd:2", "cd:1",
                                                   "cd:0"}));
}

TEST_F(ServiceStateTest, ASourceThatStartsDisconnectedLogsItsFirstConnection) {
    ServiceConfig config;
    config.startConnected = false;
    // Replaces the state that SetUp made with the default configuration.
    Make(config);
    Request(SVC_MONITOR_OPEN);
    Do("disconnect");
    Do("connect");
    // The first conn:0 answers the opening, the second comes from "disconnect" although nothing
    // changed by it. The log takes real changes only, so it holds just "connected".
    EXPECT_EQ(Notices(), (std::vector<std::string>{"conn:0", "conn:0", "conn:1"}));
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"connected"}));
}

TEST_F(ServiceStateTest, HostAddressFromASourceIsKeptAndRecordedWithEvents) {
    // Set before the event, because the event's record carries the address known at that time.
    state->SetHostAddress({127, 0, 0, 9}, now);
    Do("ac-failure");
    Wait(1);
    // An assertion rather than an expectation, since the next line reads the first record and must
    // not do so on an empty list.
    ASSERT_EQ(logStore.List().GetCount(), 1u);
    EXPECT_EQ(logStore.List().begin()->m_hostAddress, HostAddressFromOctets(127, 0, 0, 9));
    // Makes the state write out its settings, so that the load below, which reads the store and
    // not the state, finds the new address.
    state->Flush();
    SettingsRecord saved;
    std::string note;
    ASSERT_EQ(settingsStore.Load(saved, note), SettingsStore::LoadStatus::Loaded);
    EXPECT_EQ(saved.hostAddress(), (std::array<std::uint8_t, 4>{127, 0, 0, 9}));
}

TEST_F(ServiceStateTest, DamagedFilesAreReportedAndWhatCanBeReadIsKept) {
    {
        std::ofstream(dir.path() / "PWSettings.dat", std::ios::binary) << "short";
        // The length is given because the text contains zero bytes; as a plain C string it would
        // end at the first of them and one byte would be written instead of four.
        std::ofstream(dir.path() / "PWEvt.dat", std::ios::binary) << std::string("\x02\0\0\0", 4);
    }
    logLines.clear();
    // SetUp has already loaded a state from the empty directory, so a second one is built to meet
    // the damaged files.
    Make();
    int warnings = 0;
    for (const std::string& line : logLines) {
        // rfind from position 0 matches only at the start of the line, and the comparison adds 1
        // or 0 to the count.
        warnings += line.rfind("warning: ", 0) == 0;
    }
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(logStore.List().IsEmpty());
    // The first byte of "short": a settings file that is too small still supplies the bytes it
    // has. The event log, in contrast, yields no records.
    EXPECT_EQ(state->settings().bytes()[0], 's');
}

}  // namespace
