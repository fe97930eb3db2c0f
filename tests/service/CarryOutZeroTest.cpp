// What is done at zero, through the service state: the applications closed
// and CLOSEAPP.INI, the event log's lines, and the plan the actions get.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/service/ServiceStateFixture.h"

namespace {

using namespace servicetest;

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

}  // namespace
