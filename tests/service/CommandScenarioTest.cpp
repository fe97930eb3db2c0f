// The command words, the scenario parser and the simulator's timeline.
#include <gtest/gtest.h>

#include <set>

#include "service/store/CloseAppIni.h"
#include "service/requests/Command.h"
#include "service/requests/HostList.h"
#include "service/source/sim/Scenario.h"
#include "service/source/sim/SimulatedBattery.h"
#include "service/source/sim/Simulator.h"
#include "tests/support/TempDir.h"

namespace {

// A command line and what it must parse to. Commands that take no number are expected to carry 0.
struct GoodCommand {
    const char* name;
    const char* text;
    Command command;
};

// clang-format off
const GoodCommand kGoodCommands[] = {
    {"Connect",          "connect",             {CommandKind::Connect, 0}},
    {"Disconnect",       "disconnect",          {CommandKind::Disconnect, 0}},
    {"RawConnection",    "connection 2",        {CommandKind::Connection, 2}},
    {"AcFailure",        "ac-failure",          {CommandKind::AcFailure, 0}},
    {"AcNormal",         "ac-normal",           {CommandKind::AcNormal, 0}},
    {"BatteryLow",       "battery-low",         {CommandKind::BatteryLow, 0}},
    {"BatteryNormal",    "battery-normal",      {CommandKind::BatteryNormal, 0}},
    {"Warning",          "shutdown-warning",    {CommandKind::ShutdownWarning, 0}},
    {"Aborted",          "shutdown-aborted",    {CommandKind::ShutdownAborted, 0}},
    {"UpsLost",          "ups-lost",            {CommandKind::UpsLost, 0}},
    {"UpsRecovered",     "ups-recovered",       {CommandKind::UpsRecovered, 0}},
    {"ForcedShutdown",   "forced-shutdown",     {CommandKind::ForcedShutdown, 0}},
    {"RawEventNegative", "event -3",            {CommandKind::Event, -3}},
    {"Countdown",        "countdown 300",       {CommandKind::Countdown, 300}},
    {"CountdownZero",    "countdown 0",         {CommandKind::Countdown, 0}},
    {"CountdownOff",     "countdown off",       {CommandKind::CountdownOff, 0}},
    {"CloseMonitor",     "close-monitor",       {CommandKind::CloseMonitor, 0}},
    {"Status",           "status",              {CommandKind::Status, 0}},
    {"Quit",             "quit",                {CommandKind::Quit, 0}},
    {"ExtraBlanks",      "  countdown\t 5  ",   {CommandKind::Countdown, 5}},
};
// clang-format on

class CommandParse : public testing::TestWithParam<GoodCommand> {};

// The round trip compares commands, not texts, because the input's spacing need not survive: "
// countdown\t 5  " only has to come back as Countdown with 5.
TEST_P(CommandParse, ReadsTheCommandAndFormatsItBack) {
    Command command;
    std::string error;
    ASSERT_TRUE(ParseCommand(GetParam().text, command, error)) << error;
    EXPECT_EQ(command, GetParam().command);
    Command again;
    ASSERT_TRUE(ParseCommand(FormatCommand(command), again, error)) << error;
    EXPECT_EQ(again, command);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandParse, testing::ValuesIn(kGoodCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// Which commands a service watching a real UPS takes: none that make up
// what the UPS says.
struct RealUpsCase {
    const char* name;
    CommandKind kind;
    // True when the command would invent something the UPS reports. Starting a countdown counts as
    // that, whereas calling one off or aborting it does not, so both stay usable with a real UPS.
    bool madeUp;
};

// clang-format off
const RealUpsCase kRealUps[] = {
    {"Connect",         CommandKind::Connect,         true},
    {"Disconnect",      CommandKind::Disconnect,      true},
    {"RawConnection",   CommandKind::Connection,      true},
    {"AcFailure",       CommandKind::AcFailure,       true},
    {"AcNormal",        CommandKind::AcNormal,        true},
    {"BatteryLow",      CommandKind::BatteryLow,      true},
    {"BatteryNormal",   CommandKind::BatteryNormal,   true},
    {"Warning",         CommandKind::ShutdownWarning, true},
    {"UpsLost",         CommandKind::UpsLost,         true},
    {"UpsRecovered",    CommandKind::UpsRecovered,    true},
    {"ForcedShutdown",  CommandKind::ForcedShutdown,  true},
    {"RawEvent",        CommandKind::Event,           true},
    {"Countdown",       CommandKind::Countdown,       true},
    {"CountdownOff",    CommandKind::CountdownOff,    false},
    {"Aborted",         CommandKind::ShutdownAborted, false},
    {"CloseMonitor",    CommandKind::CloseMonitor,    false},
    {"Status",          CommandKind::Status,          false},
    {"Quit",            CommandKind::Quit,            false},
};
// clang-format on

class CommandOnARealUps : public testing::TestWithParam<RealUpsCase> {};

TEST_P(CommandOnARealUps, IsTakenOnlyWhenItMakesNothingUp) {
    EXPECT_EQ(MakesUpUpsState(GetParam().kind), GetParam().madeUp);
    if (GetParam().madeUp) {
        // The number 5 goes along with each kind, also those that take none. Only the start of the
        // answer and one phrase are checked, so the rest of the wording is free to change.
        const std::string answer = RefusedOnARealUps({GetParam().kind, 5});
        EXPECT_EQ(answer.rfind("error: refused '", 0), 0u) << answer;
        EXPECT_NE(answer.find("watches a real UPS"), std::string::npos) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommandOnARealUps, testing::ValuesIn(kRealUps),
                         [](const auto& info) { return std::string(info.param.name); });

// Words are case-sensitive, and both missing and surplus arguments are errors. A number must be
// whole and in range: 99999999999 does not fit in 32 bits. The sign depends on the command, since
// a countdown of -5 is refused here while "event -3" is good.
TEST(CommandParse, RefusesWhatIsNoCommand) {
    for (const char* text :
         {"", "   ", "fly", "Connect", "countdown", "countdown x", "countdown -5", "connect now",
          "event 99999999999", "event 1.5", "countdown 5 6"}) {
        Command command;
        // Declared afresh for each text, so a message left by the previous one cannot satisfy the
        // check that a refusal explains itself.
        std::string error;
        EXPECT_FALSE(ParseCommand(text, command, error)) << "'" << text << "'";
        EXPECT_FALSE(error.empty()) << "'" << text << "'";
    }
}

TEST(ScenarioParse, ReadsStepsHostsAppsAndLoop) {
    const char* text =
        "# a comment\n"
        "\n"
        "host 1 192.0.2.10\n"
        "host N 10.1.2.3\n"
        "host ? 198.51.100.7\r\n"
        "app Text Editor\n"
        "file /home/me/a letter.txt\n"
        "file /home/me/notes.txt\n"
        "app Sheet\n"
        "figures\n"
        "0 connect\n"
        "  2.5   ac-failure\n"
        "+0.5 countdown 30\n"
        "3 event 42\n"
        "10 loop\n";
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario(text, "s.txt", scenario, error)) << error;
    // The kind letters become numbers: 1 stays 1, N gives 2 and ? gives 3.
    const std::vector<HostListEntry> hosts = {
        {1, {192, 0, 2, 10}}, {2, {10, 1, 2, 3}}, {3, {198, 51, 100, 7}}};
    EXPECT_EQ(scenario.hosts, hosts);
    const std::vector<ClosedApp> apps = {
        {"Text Editor", {"/home/me/a letter.txt", "/home/me/notes.txt"}}, {"Sheet", {}}};
    EXPECT_EQ(scenario.apps, apps);
    // Times are in milliseconds from the start of a round. "+0.5" counts from the step before it,
    // so 2500 + 500 = 3000, and the next step may share that time. The loop line is not a step;
    // its time ends up in loopMs.
    const std::vector<ScenarioStep> steps = {
        {0, {CommandKind::Connect, 0}, 11},
        {2500, {CommandKind::AcFailure, 0}, 12},
        {3000, {CommandKind::Countdown, 30}, 13},
        {3000, {CommandKind::Event, 42}, 14},
    };
    EXPECT_EQ(scenario.steps, steps);
    EXPECT_EQ(scenario.loopMs, 10000);
    EXPECT_TRUE(scenario.figures);
    Scenario plain;
    ASSERT_TRUE(ParseScenario("0 connect\n", "s.txt", plain, error)) << error;
    EXPECT_FALSE(plain.figures) << "a scenario's UPS gives no figures unless it says so";
}

// A scenario that must be refused, and the line the message must name, counted from 1 with blank
// and comment lines included.
struct BadScenario {
    const char* name;
    // A string_view rather than a C string because of the NulInLine row: its length of 24 is given
    // by hand so that the text runs on past the NUL, where a conversion from const char* would
    // stop after 15 characters.
    std::string_view text;
    int line;
};

// clang-format off
const BadScenario kBadScenarios[] = {
    {"UnknownCommand",   "0 connect\n\n5 explode\n",            3},
    {"MissingNumber",    "1 countdown\n",                       1},
    {"NotANumber",       "1 countdown soon\n",                  1},
    {"TimeGoesBack",     "5 connect\n4 disconnect\n",           2},
    {"BadTime",          "1.2345 connect\n",                    1},
    {"NegativeTime",     "-1 connect\n",                        1},
    {"TimeWithoutWord",  "# x\n7\n",                            2},
    {"UnknownWord",      "hello world\n",                       1},
    {"FileBeforeApp",    "file /tmp/x\n",                       1},
    {"AppWithoutName",   "app\n",                               1},
    {"BadHostKind",      "host 4 192.0.2.1\n",                  1},
    {"BadHostAddress",   "host 1 192.0.2\n",                    1},
    {"HostNameNotAddr",  "host S example.org\n",                1},
    {"StepAfterLoop",    "1 connect\n2 loop\n3 disconnect\n",   3},
    {"ZeroLoop",         "0 connect\n0 loop\n",                 2},
    {"LoopWithoutSteps", "host 1 192.0.2.1\n\n5 loop\n",        3},
    {"StatusIsNoStep",   "1 status\n",                          1},
    {"NulInLine",        {"1 connect\n2 dis\0connect\n", 24},   2},
    {"FiguresWithWords", "figures 80\n",                        1},
};
// clang-format on

class ScenarioErrors : public testing::TestWithParam<BadScenario> {};

TEST_P(ScenarioErrors, NameFileAndLine) {
    const BadScenario& bad = GetParam();
    Scenario scenario;
    std::string error;
    ASSERT_FALSE(ParseScenario(bad.text, "plan.txt", scenario, error));
    EXPECT_EQ(error.rfind("plan.txt:" + std::to_string(bad.line) + ": ", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Lines, ScenarioErrors, testing::ValuesIn(kBadScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScenarioParse, TooManyHostsAndTooLongLinesAreRefused) {
    std::string hosts;
    for (int i = 0; i < 128; ++i) {
        hosts += "host 1 192.0.2." + std::to_string(i) + "\n";
    }
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(ParseScenario(hosts, "h", scenario, error));
    EXPECT_EQ(error.rfind("h:128: ", 0), 0u) << error;
    EXPECT_FALSE(ParseScenario("app " + std::string(5000, 'x') + "\n", "l", scenario, error));
    EXPECT_EQ(error.rfind("l:1: ", 0), 0u) << error;
}

TEST(ScenarioFile, ReportsTheFileAndLine) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/bad.scenario";
    Scenario scenario;
    std::string error;
    // The file does not exist yet, so the message has the path but no line number.
    EXPECT_FALSE(LoadScenarioFile(path, scenario, error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;

    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs("0 connect\n1 ac-failure\n2 battery-lo\n", f);
    // Closing flushes the text to disk; it has to happen before the file is loaded again.
    std::fclose(f);
    EXPECT_FALSE(LoadScenarioFile(path, scenario, error));
    EXPECT_EQ(error.rfind(path + ":3: ", 0), 0u) << error;
}

// Keeps the demo useful to someone watching it: it must repeat, visit the listed states at a
// readable pace, and bring hosts and applications of its own. Anyone editing the demo text has to
// keep to these limits.
TEST(DemoScenario, LoopsThroughEveryStateOfTheWindow) {
    Scenario demo;
    std::string error;
    ASSERT_TRUE(ParseScenario(DemoScenarioText(), "demo", demo, error)) << error;
    ASSERT_TRUE(demo.loopMs.has_value());
    std::set<CommandKind> kinds;
    std::int64_t last = 0;
    for (const ScenarioStep& step : demo.steps) {
        kinds.insert(step.command.kind);
        // A pace a person can follow: steps at least a few seconds apart.
        if (step.atMs != 0) {
            // Steps at time 0 may come together, as they set the scene. After that each step needs
            // 3 seconds to the one before it, so two later steps with the same time fail too.
            EXPECT_GE(step.atMs - last, 3000) << "line " << step.line;
        }
        last = step.atMs;
    }
    for (CommandKind kind :
         {CommandKind::Connect, CommandKind::Disconnect, CommandKind::AcFailure,
          CommandKind::AcNormal, CommandKind::BatteryLow, CommandKind::BatteryNormal,
          CommandKind::UpsLost, CommandKind::UpsRecovered, CommandKind::Countdown}) {
        EXPECT_TRUE(kinds.count(kind)) << FormatCommand({kind, 0});
    }
    // Either of these would end the demonstration: the window would close or the service would
    // stop.
    EXPECT_FALSE(kinds.count(CommandKind::CloseMonitor));
    EXPECT_FALSE(kinds.count(CommandKind::Quit));
    EXPECT_FALSE(demo.hosts.empty());
    EXPECT_FALSE(demo.apps.empty());
}

using Ms = std::chrono::milliseconds;

// Each call moves the simulator on, because a step is handed out once. The calls in a test
// therefore depend on each other and must go forward in time. The commands' numbers are dropped,
// as these tests look at kinds and order only.
std::vector<CommandKind> DueKinds(Simulator& sim, Simulator::Time at) {
    std::vector<Command> due;
    sim.Due(at, due);
    std::vector<CommandKind> kinds;
    for (const Command& c : due) {
        kinds.push_back(c.kind);
    }
    return kinds;
}

TEST(Simulator, GivesStepsWhenDueAndStartsOverAfterARound) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(
        ParseScenario("0 connect\n1 ac-failure\n1 battery-low\n3 loop\n", "s", scenario, error));
    // A start other than zero shows that the scenario's times count from the moment given to the
    // constructor, not from the clock's origin.
    const Simulator::Time t0{std::chrono::seconds(100)};
    Simulator sim(scenario, t0);
    using K = CommandKind;
    EXPECT_EQ(DueKinds(sim, t0), (std::vector<K>{K::Connect}));
    EXPECT_EQ(sim.NextDue(), t0 + Ms(1000));
    EXPECT_EQ(DueKinds(sim, t0 + Ms(999)), (std::vector<K>{}));
    // Both steps set for second 1 come out in one call, in the order of the file.
    EXPECT_EQ(DueKinds(sim, t0 + Ms(1000)), (std::vector<K>{K::AcFailure, K::BatteryLow}));
    EXPECT_EQ(sim.NextDue(), t0 + Ms(3000));
    // The loop time is the start of the next round, not a pause after it: second 3 is second 0
    // again, so connect is due at once and the two steps of second 1 are next due at 3 + 1 = 4.
    EXPECT_EQ(DueKinds(sim, t0 + Ms(3000)), (std::vector<K>{K::Connect}));
    EXPECT_EQ(sim.NextDue(), t0 + Ms(4000));
    EXPECT_FALSE(sim.Finished());
}

// The simulated battery through an outage: one step is a stretch of
// seconds in a state, then the charge and runtime it leaves.
TEST(SimulatedBattery, DrainsOnBatteryIsLowWhenToldAndChargesBackOnLine) {
    // Each row gives the seconds that pass, the state that held during them, and the figures
    // afterwards. Rows build on each other, so changing one shifts those below it. The runtime is
    // 24 seconds for each percent: 95 gives 2280 and 5 gives 120. In the last row 1000 seconds
    // would add 250 percent, but the charge stops at 100 and charging ends.
    const struct {
        int seconds;
        bool onBattery, low;
        double charge;
        int runtime;
        bool charging;
    } steps[] = {
        {0, false, false, 100, 2400, false},  // full on line
        {60, false, false, 100, 2400, false}, // and stays full
        {10, true, false, 95, 2280, false},   // 0.5 % a second on battery
        {0, true, true, 20, 480, false},      // "battery low" leaves at most 20 %
        {30, true, true, 5, 120, false},      // and drains on from there
        {20, true, true, 0, 0, false},        // never below empty
        {40, false, false, 10, 240, true},    // 0.25 % a second back on line
        {1000, false, false, 100, 2400, false},
    };
    const SimulatedBattery::Time t0{std::chrono::seconds(100)};
    SimulatedBattery battery(t0);
    SimulatedBattery::Time at = t0;
    int index = 0;
    for (const auto& step : steps) {
        at += std::chrono::seconds(step.seconds);
        const UpsFigures f = battery.Advance(at, step.onBattery, step.low);
        SCOPED_TRACE(index++);
        // Exact comparison works for these charges because they come from halves and quarters of a
        // percent, which binary floating point holds without rounding.
        EXPECT_EQ(f.chargePercent, step.charge);
        EXPECT_EQ(f.runtimeSec, step.runtime);
        EXPECT_EQ(f.loadPercent, SimulatedBattery::kLoadPercent);
        // On battery and online exclude each other: exactly one of the two words is present in
        // each row.
        EXPECT_EQ(f.Has(UpsWord::OnBattery), step.onBattery);
        EXPECT_EQ(f.Has(UpsWord::Online), !step.onBattery);
        EXPECT_EQ(f.Has(UpsWord::LowBattery), step.low);
        EXPECT_EQ(f.Has(UpsWord::Charging), step.charging);
        EXPECT_EQ(f.model, "Simulated UPS");
    }
    // A clock that steps back takes nothing away.
    EXPECT_EQ(battery.Advance(at - std::chrono::seconds(50), true, false).chargePercent, 100);
}

// A round lasts 2 seconds, so an hour spans 1800 of them. Replaying them all would flood the
// service after a suspended or stalled process wakes up.
TEST(Simulator, SkipsRoundsMissedInAStall) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("0 connect\n1 disconnect\n2 loop\n", "s", scenario, error));
    const Simulator::Time t0{std::chrono::seconds(100)};
    Simulator sim(scenario, t0);
    // An hour later: at most one round comes out, not eighteen hundred.
    EXPECT_LE(DueKinds(sim, t0 + std::chrono::hours(1)).size(), 3u);
    ASSERT_TRUE(sim.NextDue().has_value());
    // The timeline also has to catch up with the clock: the next step is at most one round ahead
    // of the late call, so the schedule goes on from there.
    EXPECT_LE(*sim.NextDue(), t0 + std::chrono::hours(1) + Ms(2000));
}

// Without a loop line the last step ends the timeline, and an empty NextDue() tells the caller
// that there is nothing left to wait for. The time 0.25 also shows that fractions of a second
// reach the simulator as 250 ms.
TEST(Simulator, EndsWithoutLoop) {
    Scenario scenario;
    std::string error;
    ASSERT_TRUE(ParseScenario("0.25 quit\n", "s", scenario, error));
    const Simulator::Time t0{std::chrono::seconds(1)};
    Simulator sim(scenario, t0);
    EXPECT_EQ(DueKinds(sim, t0 + Ms(250)), (std::vector<CommandKind>{CommandKind::Quit}));
    EXPECT_TRUE(sim.Finished());
    EXPECT_FALSE(sim.NextDue().has_value());
}

TEST(HostListEncoding, LaysOutCountKindsAndAddresses) {
    const std::vector<HostListEntry> hosts = {{1, {192, 168, 0, 10}}, {5, {10, 0, 0, 1}}};
    // Numbers take four bytes, lowest byte first, while an address keeps the order in which it is
    // written. The second number is the length of what follows it: 4 for the count and 8 for each
    // host, so 4 + 2 * 8 = 20 here and 4 for an empty list.
    const std::vector<std::uint8_t> expected = {6, 0, 0,    0,    20, 0,  0, 0, 2, 0, 0,  0, 1, 0,
                                                0, 0, 0xC0, 0xA8, 0,  10, 5, 0, 0, 0, 10, 0, 0, 1};
    EXPECT_EQ(EncodeHostList(hosts), expected);
    EXPECT_EQ(EncodeHostList({}), (std::vector<std::uint8_t>{6, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
}

// Hosts past the 127th are left out without an error, and the count in the message is lowered to
// match. That makes 12 + 8 * 127 = 1028 bytes; one more host would give 1036 and exceed the 1032
// checked below.
TEST(HostListEncoding, SendsNoMoreThanTheMonitorReads) {
    const std::vector<HostListEntry> many(200, HostListEntry{2, {192, 0, 2, 1}});
    const std::vector<std::uint8_t> bytes = EncodeHostList(many);
    EXPECT_EQ(bytes.size(), 12u + 8u * 127u);
    EXPECT_LE(bytes.size(), 1032u);
    EXPECT_EQ(bytes[8], 127);
}

// The numbered list keeps each application, also a name that occurs twice, but a repeated name
// gets a single section with the files of its first entry, so /w/other.txt does not appear. Line
// breaks inside names and paths turn into blanks, because otherwise they would start a new line of
// the INI file.
TEST(CloseAppIniText, ListsAppsAndTheirFiles) {
    const std::vector<ClosedApp> apps = {{"Editor", {"/w/letter.txt", "/w/notes.txt"}},
                                         {"Sheet", {}},
                                         {"Editor", {"/w/other.txt"}},
                                         {"Bad\nName", {"a\rb"}}};
    EXPECT_EQ(FormatCloseAppIni(apps),
              "[Main]\nAppNumber=4\nApp0=Editor\nApp1=Sheet\nApp2=Editor\nApp3=Bad Name\n"
              "[Editor]\nFileNumber=2\nFile0=/w/letter.txt\nFile1=/w/notes.txt\n"
              "[Sheet]\nFileNumber=0\n"
              "[Bad Name]\nFileNumber=1\nFile0=a b\n");
    EXPECT_EQ(FormatCloseAppIni({}), "[Main]\nAppNumber=0\n");
}

// The simulated shutdown closes the scenario's applications, or one made-up
// editor when it names none; real runs never take this list.
TEST(ScenarioAppsTest, AScenarioNamesItsOwnOrGetsTheMadeUpEditor) {
    Scenario none;
    const std::vector<ClosedApp> made = ScenarioApps(none);
    ASSERT_EQ(made.size(), 1U);
    EXPECT_EQ(made[0].name, "Text Editor");
    Scenario own;
    // A scenario's own list comes back as it is: the editor is not added to it, and an application
    // without files still counts.
    own.apps = {{"Calculator", {}}};
    const std::vector<ClosedApp> given = ScenarioApps(own);
    ASSERT_EQ(given.size(), 1U);
    EXPECT_EQ(given[0].name, "Calculator");
}

}  // namespace
