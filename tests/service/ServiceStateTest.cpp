// The service's answers and notices, byte by byte, without sockets: the
// requests go in as datagrams and what it sends is recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "eventlog/ArchiveReader.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "service/ServiceState.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

struct Sent {
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
};

class RecordingSink : public NoticeSink {
public:
    void Send(std::uint16_t port, std::span<const std::uint8_t> bytes) override {
        sent.push_back({port, {bytes.begin(), bytes.end()}});
    }
    std::vector<Sent> sent;
};

// A notice as "<code>:<field>", the field being the one the monitor reads:
// state for 4, event code for 5, seconds for 7; "8" for close-monitor.
std::string Describe(const Sent& s) {
    const ServiceDatagram d(s.bytes);
    switch (d.code()) {
        case SVC_CONNECTION:
            return "conn:" + std::to_string(d.ReadInt32(12));
        case SVC_EVENT:
            return "evt:" + std::to_string(d.ReadInt32(8));
        case SVC_COUNTDOWN:
            return "cd:" + std::to_string(d.ReadInt32(8));
        default:
            return std::to_string(d.code());
    }
}

// What the service state asks of its actions, as "started", "stopped",
// "zero:<program>:<powerOff>" and "wall:<text>".
class RecordingActions : public PowerActions {
public:
    void CountdownStarted() override { calls.push_back("started"); }
    void CountdownStopped() override { calls.push_back("stopped"); }
    void AtZero(const ZeroPlan& plan) override {
        calls.push_back("zero:" + plan.program + ":" + (plan.powerOff ? "1" : "0"));
    }
    void Broadcast(const std::string& text) override { calls.push_back("wall:" + text); }
    std::vector<std::string> calls;
};

class ServiceStateTest : public testing::Test {
protected:
    ServiceStateTest()
        : settingsStore(dir.str() + "/PWSettings.dat"), logStore(dir.str() + "/PWEvt.dat") {}

    void SetUp() override { Make(); }

    void Make(ServiceConfig config = {}) {
        if (config.dataDirectory.empty()) {
            config.dataDirectory = dir.str();
        }
        ServiceHooks hooks;
        hooks.log = [this](const std::string& line) { logLines.push_back(line); };
        hooks.wallClock = [] { return 1136171045; };
        hooks.actions = &actions;
        state = std::make_unique<ServiceState>(settingsStore, logStore, config, sink, hooks);
        state->Load();
    }

    void Request(std::int32_t code, const SettingsRecord* record = nullptr) {
        const RequestBytes bytes = BuildRequest(code, record);
        state->HandleRequest(bytes, now);
    }

    void Do(const char* text) {
        Command command;
        std::string error;
        ASSERT_TRUE(ParseCommand(text, command, error)) << error;
        state->Apply(command, now);
    }

    // Moves the clock on one second at a time, as the daemon's loop does.
    void Wait(int secs) {
        for (int i = 0; i < secs; ++i) {
            now += seconds(1);
            state->Advance(now);
        }
    }

    std::vector<std::string> Notices() {
        std::vector<std::string> out;
        for (const Sent& s : sink.sent) {
            EXPECT_EQ(s.port, STATUS_PORT);
            out.push_back(Describe(s));
        }
        sink.sent.clear();
        return out;
    }

    void SetDelays(std::uint32_t acFail, std::uint32_t batteryLow, std::uint32_t lead) {
        SettingsRecord record = state->settings();
        record.setAcFailDelaySec(acFail);
        record.setBatteryLowDelaySec(batteryLow);
        record.setNotifyLeadSec(lead);
        Request(SVC_PUT_SETTINGS, &record);
    }

    std::vector<std::string> LogTexts() const {
        std::vector<std::string> texts;
        for (const CEventRecord& r : logStore.List()) {
            texts.push_back(r.m_description);
        }
        return texts;
    }

    pwtest::TempDir dir;
    SettingsStore settingsStore;
    LogStore logStore;
    RecordingSink sink;
    std::vector<std::string> logLines;
    RecordingActions actions;
    std::unique_ptr<ServiceState> state;
    SteadyTime now{seconds(1000)};
};

TEST_F(ServiceStateTest, SettingsReplyCarriesTheRecordAtBytes8To287) {
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    const Sent& reply = sink.sent[0];
    EXPECT_EQ(reply.port, STATUS_PORT);
    ASSERT_EQ(reply.bytes.size(), 1032u);
    EXPECT_EQ(ReadInt32LE(reply.bytes.data()), SVC_GET_SETTINGS);
    const SettingsRecord defaults = SettingsStore::Defaults();
    EXPECT_TRUE(
        std::equal(defaults.bytes().begin(), defaults.bytes().end(), reply.bytes.begin() + 8));
    EXPECT_TRUE(std::all_of(reply.bytes.begin() + 288, reply.bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // The monitor's decoder reads it back whole.
    SettingsRecord decoded;
    decoded.DecodeReply(reply.bytes);
    EXPECT_EQ(decoded.bytes(), defaults.bytes());
}

TEST_F(ServiceStateTest, PutSettingsIsAnsweredBackAndSavedForTheNextStart) {
    SettingsRecord record;
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        record.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    Request(SVC_PUT_SETTINGS, &record);
    EXPECT_TRUE(sink.sent.empty());  // never acknowledged
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_TRUE(
        std::equal(record.bytes().begin(), record.bytes().end(), sink.sent[0].bytes.begin() + 8));

    Wait(1);  // the grouped save is due
    SettingsRecord onDisk;
    std::string note;
    ASSERT_EQ(settingsStore.Load(onDisk, note), SettingsStore::LoadStatus::Loaded);
    EXPECT_EQ(onDisk.bytes(), record.bytes());
    // The community name is never written to the service's own log.
    for (const std::string& line : logLines) {
        EXPECT_EQ(line.find(record.communityName()), std::string::npos) << line;
    }
}

TEST_F(ServiceStateTest, SettingsThatDoNotHoldTheWholeRecordAreIgnored) {
    for (std::size_t size : {0, 4, 8, 100, 287}) {
        std::vector<std::uint8_t> bytes(size, 0xEE);
        if (size >= 4) {
            WriteInt32LE(bytes.data(), SVC_PUT_SETTINGS);
        }
        state->HandleRequest(bytes, now);
    }
    EXPECT_EQ(state->settings().bytes(), SettingsStore::Defaults().bytes());
}

TEST_F(ServiceStateTest, EventLogReplyHoldsTheImageWithItsLength) {
    SetDelays(600, 120, 60);  // an outage that ends before zero
    Request(SVC_MONITOR_OPEN);
    Do("ac-failure");
    Do("battery-low");
    Do("ac-normal");
    sink.sent.clear();
    Request(SVC_GET_EVENT_LOG);
    ASSERT_EQ(sink.sent.size(), 1u);
    const Sent& reply = sink.sent[0];
    EXPECT_EQ(reply.port, STATUS_PORT);
    EXPECT_EQ(ReadInt32LE(reply.bytes.data()), SVC_GET_EVENT_LOG);
    EXPECT_EQ(static_cast<std::size_t>(ReadInt32LE(reply.bytes.data() + 4)),
              reply.bytes.size() - 8);
    CEventList list;
    ArchiveReader reader(std::span(reply.bytes).subspan(8));
    ASSERT_EQ(list.Serialize(reader), ArchiveError::None);
    std::vector<std::string> texts;
    for (const CEventRecord& r : list) {
        texts.push_back(r.m_description);
        EXPECT_EQ(r.m_time, 1136171045);
        EXPECT_EQ(r.m_hostAddress, HostAddressFromOctets(192, 0, 2, 10));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"AC Failure", "Battery Low", "AC Normal",
                                               "Scheduled Shutdown Aborted."}));
}

TEST_F(ServiceStateTest, ClearEventLogLeavesAnEmptyImage) {
    Do("ups-lost");
    Request(SVC_CLEAR_EVENT_LOG);
    EXPECT_TRUE(sink.sent.empty());
    Request(SVC_GET_EVENT_LOG);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].bytes,
              (std::vector<std::uint8_t>{0xFC, 0x03, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    Wait(1);
    EXPECT_EQ(std::filesystem::file_size(logStore.path()), 4u);
}

TEST_F(ServiceStateTest, HostQueryIsAnsweredOnTheQueryPort) {
    Request(SVC_QUERY_HOSTS);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].port, QUERY_PORT);
    const ServiceDatagram d(sink.sent[0].bytes);
    EXPECT_EQ(d.code(), SVC_HOST_LIST);
    ASSERT_EQ(d.ReadInt32(8), 3);
    // The monitored host first, as kind 1.
    EXPECT_EQ(d.ReadInt32(12), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(d.bytes().begin() + 16, d.bytes().begin() + 20),
              (std::vector<std::uint8_t>{192, 0, 2, 10}));

    sink.sent.clear();
    ServiceConfig config;
    config.hosts = {{3, {10, 9, 8, 7}}};
    Make(config);
    Request(SVC_QUERY_HOSTS);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].bytes, (std::vector<std::uint8_t>{6, 0, 0, 0, 12, 0, 0,  0, 1, 0,
                                                             0, 0, 3, 0, 0,  0, 10, 9, 8, 7}));
}

TEST_F(ServiceStateTest, NothingIsSentToTheMonitorBeforeItAnnouncesItself) {
    Do("disconnect");
    Do("ac-failure");
    Do("close-monitor");
    Wait(3);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_FALSE(logStore.List().IsEmpty());  // the log is kept all the same
}

struct OpenCase {
    const char* name;
    std::vector<const char*> before;
    std::vector<std::string> notices;
};

class MonitorOpen : public ServiceStateTest, public testing::WithParamInterface<OpenCase> {};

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
    const char* name;
    std::vector<const char*> before;
    const char* command;
    std::vector<std::string> notices;
};

class Changes : public ServiceStateTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(Changes, AreSentAsTheyHappen) {
    SetDelays(600, 120, 60);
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
    EXPECT_EQ(Notices(),
              (std::vector<std::string>{"evt:1", "cd:6", "cd:5", "cd:4", "cd:3", "evt:5", "cd:2"}));
    Do("ac-normal");
    Wait(5);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"evt:3", "evt:6"}));
    EXPECT_FALSE(state->countdown().has_value());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "CLOSEAPP.INI"));
}

TEST_F(ServiceStateTest, CountdownAtZeroClosesAppsAndHandsTheSettingsToTheActions) {
    ServiceConfig config;
    config.apps = {{"Editor", {"/w/letter.txt", "/w/notes.txt"}}, {"Sheet", {"/w/b.ods"}}};
    Make(config);
    SettingsRecord record = state->settings();
    record.setRunProgram(1);
    record.setRunProgramPath("/bin/true");
    record.setTurnOffUps(1);
    record.setUpsOffDelayIndex(17);
    Request(SVC_PUT_SETTINGS, &record);
    Request(SVC_MONITOR_OPEN);
    sink.sent.clear();
    Do("countdown 2");
    Wait(3);
    EXPECT_EQ(Notices(), (std::vector<std::string>{"cd:2", "evt:5", "cd:1", "cd:0"}));
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"started", "zero:/bin/true:1"}));
    std::ifstream ini(dir.path() / "CLOSEAPP.INI");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, FormatCloseAppIni(config.apps));
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{
                              "Scheduled Shutdown Warning.",
                              "Closed application Editor (2 files saved)",
                              "Closed application Sheet (1 files saved)",
                              "Would turn off the UPS after 600 s",
                          }));
    // What the actions report goes to the event log only when they ask.
    state->Report({"Shutting down the computer", true});
    state->Report({"sleep inhibitor released", false});
    EXPECT_EQ(LogTexts().back(), "Shutting down the computer");
    EXPECT_EQ(logLines.back(), "sleep inhibitor released");
}

struct ZeroCase {
    const char* name;
    std::int32_t runProgram;
    const char* path;
    std::int32_t shutdownWindows;
    const char* call;
};

class AtZero : public ServiceStateTest, public testing::WithParamInterface<ZeroCase> {};

TEST_P(AtZero, PlanFollowsTheSettings) {
    SettingsRecord record = state->settings();
    record.setRunProgram(GetParam().runProgram);
    record.setRunProgramPath(GetParam().path);
    record.setShutdownWindows(GetParam().shutdownWindows);
    Request(SVC_PUT_SETTINGS, &record);
    Do("countdown 0");
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"started", GetParam().call}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Settings, AtZero, testing::Values(
    ZeroCase{"ProgramAndShutdown", 1, "/usr/local/bin/save-all", 1, "zero:/usr/local/bin/save-all:1"},
    ZeroCase{"ProgramSwitchedOff", 0, "/usr/local/bin/save-all", 1, "zero::1"},
    ZeroCase{"NoShutdown",         1, "/usr/local/bin/save-all", 0, "zero:/usr/local/bin/save-all:0"},
    ZeroCase{"Nothing",            0, "", 0, "zero::0"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(ServiceStateTest, EveryWayACountdownStopsTellsTheActions) {
    for (const char* stop :
         {"ac-normal", "shutdown-aborted", "countdown off", "disconnect", "ups-lost"}) {
        Do("connect");
        Do("ac-failure");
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
    ASSERT_TRUE(settingsStore.Save(record));
    logLines.clear();
    Make();
    auto count = [this](const char* words) {
        return std::count_if(logLines.begin(), logLines.end(), [&](const std::string& line) {
            return line.find(words) != std::string::npos;
        });
    };
    EXPECT_EQ(count("turn the UPS off"), 1);
    EXPECT_EQ(count("save the applications' files"), 1);
    EXPECT_EQ(state->settings().turnOffUps(), 1);
    EXPECT_EQ(state->settings().autoSaveFiles(), 1);
}

TEST_F(ServiceStateTest, DisconnectAndUpsLostStopTheCountdownSilently) {
    Request(SVC_MONITOR_OPEN);
    for (const char* stop : {"disconnect", "ups-lost"}) {
        Do("connect");
        Do("countdown 50");
        Do(stop);
        sink.sent.clear();
        Wait(2);
        EXPECT_TRUE(Notices().empty()) << stop;
    }
}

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
    Make(config);
    Request(SVC_MONITOR_OPEN);
    Do("disconnect");
    Do("connect");
    EXPECT_EQ(Notices(), (std::vector<std::string>{"conn:0", "conn:0", "conn:1"}));
    EXPECT_EQ(LogTexts(), (std::vector<std::string>{"connected"}));
}

TEST_F(ServiceStateTest, HostAddressFromASourceIsKeptAndRecordedWithEvents) {
    state->SetHostAddress({127, 0, 0, 9}, now);
    Do("ac-failure");
    Wait(1);
    ASSERT_EQ(logStore.List().GetCount(), 1u);
    EXPECT_EQ(logStore.List().begin()->m_hostAddress, HostAddressFromOctets(127, 0, 0, 9));
    state->Flush();
    SettingsRecord saved;
    std::string note;
    ASSERT_EQ(settingsStore.Load(saved, note), SettingsStore::LoadStatus::Loaded);
    EXPECT_EQ(saved.hostAddress(), (std::array<std::uint8_t, 4>{127, 0, 0, 9}));
}

TEST_F(ServiceStateTest, AHostQueryHookAnswersInsteadOfTheConfiguredHosts) {
    int asked = 0;
    ServiceHooks hooks;
    hooks.queryHosts = [&] { ++asked; };
    state = std::make_unique<ServiceState>(settingsStore, logStore, ServiceConfig{}, sink, hooks);
    Request(SVC_QUERY_HOSTS);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(ServiceStateTest, RequestsOfAnySizeAndContentAreSafe) {
    std::mt19937 random(42);
    const std::vector<std::int32_t> codes = {0,    1,    4,    5,  102,   1000,
                                             1010, 1020, 1021, -1, 65536, INT32_MIN};
    for (std::size_t size : {0, 1, 3, 4, 7, 8, 12, 287, 288, 1031, 1032, 1033, 65507}) {
        for (std::int32_t code : codes) {
            std::vector<std::uint8_t> bytes(size);
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(random());
            }
            if (size >= 4) {
                WriteInt32LE(bytes.data(), code);
            }
            state->HandleRequest(bytes, now);
        }
    }
    // Still answering, and the junk left at most the settings changed.
    sink.sent.clear();
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].bytes.size(), 1032u);
    // The log lines about junk stay few.
    EXPECT_LT(logLines.size(), 60u);
}

TEST_F(ServiceStateTest, DamagedFilesAreReportedAndWhatCanBeReadIsKept) {
    {
        std::ofstream(dir.path() / "PWSettings.dat", std::ios::binary) << "short";
        std::ofstream(dir.path() / "PWEvt.dat", std::ios::binary) << std::string("\x02\0\0\0", 4);
    }
    logLines.clear();
    Make();
    int warnings = 0;
    for (const std::string& line : logLines) {
        warnings += line.rfind("warning: ", 0) == 0;
    }
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(logStore.List().IsEmpty());
    EXPECT_EQ(state->settings().bytes()[0], 's');
}

}  // namespace
