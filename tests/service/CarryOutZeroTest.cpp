// What is done at zero, through the service state: the applications closed
// and CLOSEAPP.INI, the event log's lines, and the plan the actions get.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "link/SessionEndReport.h"
#include "service/store/CloseAppIni.h"
#include "tests/service/ServiceStateFixture.h"

namespace {

using namespace servicetest;

// Runs the whole way to zero with simulated applications: the settings go in first, a monitor is
// opened to receive the notices, and then one countdown is followed through the notices, the
// action calls, CLOSEAPP.INI and the event log.
TEST_F(ServiceStateTest, CountdownAtZeroClosesAppsAndHandsTheSettingsToTheActions) {
    ServiceConfig config;
    config.apps = {{"Editor", {"/w/letter.txt", "/w/notes.txt"}}, {"Sheet", {"/w/b.ods"}}};
    Make(config);
    // This is a copy; the changes below reach the service only through the SVC_PUT_SETTINGS
    // request.
    SettingsRecord record = state->settings();
    record.setRunProgram(1);
    record.setRunProgramPath("/bin/true");
    record.setTurnOffUps(1);
    // The last of the eighteen delays, which is where the 600 s in the expected log line comes
    // from.
    record.setUpsOffDelayIndex(17);
    Request(SVC_PUT_SETTINGS, &record);
    Request(SVC_MONITOR_OPEN);
    // Drops whatever was sent when the monitor opened, so that the notices compared below are
    // those of the countdown alone.
    sink.sent.clear();
    Do("countdown 2");
    // One second longer than the countdown, which also shows that nothing further is sent after
    // cd:0.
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
    // The false flag keeps this text out of the event log: LogTexts() still ends with the report
    // before it, while logLines has the new one.
    state->Report({"sleep inhibitor released", false});
    EXPECT_EQ(LogTexts().back(), "Shutting down the computer");
    EXPECT_EQ(logLines.back(), "sleep inhibitor released");
}

// A real run: the applications closed are those of a session tree that the
// test builds (user 1000, one application unit, its desktop file), never the
// simulator's made-up ones.
class RealRunZero : public ServiceStateTest {
protected:
    // Setting sessionPlaces is what turns this into a real run. The application in config.apps is
    // a decoy: if its name turned up in a result, the service would have used the simulator's
    // list.
    void SetUp() override {
        ServiceConfig config;
        config.apps = {{"Made Up", {"/w/made-up.txt"}}};
        SessionPlaces places;
        places.cgroupRoot = (m_tree.path() / "cgroup").string();
        places.systemDataDirs = {(m_tree.path() / "share").string()};
        places.homeOf = [](uid_t) { return std::string(); };
        config.sessionPlaces = places;
        Make(config);
        SettingsRecord record = state->settings();
        record.setAutoSaveFiles(1);
        Request(SVC_PUT_SETTINGS, &record);
    }
    // The unit name follows systemd's pattern of launcher, application id and a number. The id
    // part, org.gnome.TextEditor, has to match the desktop file that StartEditor() writes, or the
    // name "Text Editor" could not be found.
    std::filesystem::path Unit() const {
        return m_tree.path() / "cgroup/user.slice/user-1000.slice/user@1000.service/app.slice" /
               "app-gnome-org.gnome.TextEditor-42.scope";
    }
    // No process is started; the unit's directory alone stands for a running application, and
    // removing it stands for closing one. The temporary stream is closed at the end of its
    // statement, so the desktop file is complete on return.
    void StartEditor() {
        std::filesystem::create_directories(Unit());
        std::filesystem::create_directories(m_tree.path() / "share/applications");
        std::ofstream(m_tree.path() / "share/applications/org.gnome.TextEditor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Text Editor\n";
    }
    std::string Ini() const {
        std::ifstream ini(dir.path() / "CLOSEAPP.INI");
        return {(std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>()};
    }
    // The uid travels beside the encoded bytes rather than inside them, so the log line's user
    // name comes from this argument.
    void Report(SessionEndOutcome outcome, SessionManagerKind manager, uid_t uid = 1000) {
        const RequestBytes bytes = EncodeSessionEndReport({outcome, manager});
        state->SessionEndReported(bytes, uid);
    }
    // Keeps the lines about closing applications and about sessions, in log order, so that the
    // tests need not list the countdown's own lines such as "Scheduled Shutdown Warning.". The
    // comparisons with rfind at position 0 are prefix tests.
    std::vector<std::string> ClosedLines() const {
        std::vector<std::string> lines;
        for (const std::string& text : LogTexts()) {
            if (text.rfind("Closed", 0) == 0 || text.rfind("No application", 0) == 0 ||
                text.find("session") != std::string::npos) {
                lines.push_back(text);
            }
        }
        return lines;
    }
    // Holds the session tree only; CLOSEAPP.INI is written under the fixture's dir.
    pwtest::TempDir m_tree;
};

TEST_F(RealRunZero, ListsWhatRunsInTheSessionsAndNothingMadeUp) {
    StartEditor();
    Do("countdown 2");
    Wait(3);
    EXPECT_EQ(Ini(), FormatCloseAppIni(std::vector<ClosedApp>{{"Text Editor", {}}}));
    EXPECT_EQ(ClosedLines(),
              (std::vector<std::string>{"Closed application Text Editor (0 files saved)"}));
}

// StartEditor() is not called, so the session tree stays empty. The file is still written, with a
// count of 0, and the log says so in a line of its own.
TEST_F(RealRunZero, NoApplicationsGiveAnEmptyList) {
    Do("countdown 1");
    Wait(2);
    EXPECT_EQ(Ini(), "[Main]\nAppNumber=0\n");
    EXPECT_EQ(ClosedLines(), (std::vector<std::string>{"No application was open to close"}));
}

TEST_F(RealRunZero, ASessionEndIsLoggedOnceAndWhatItClosedIsListed) {
    StartEditor();
    Do("countdown 40");
    Wait(15);  // 25 s left: the sessions are watched
    Report(SessionEndOutcome::Asked, SessionManagerKind::Gnome);
    Report(SessionEndOutcome::Asked, SessionManagerKind::Gnome);  // counts once
    // The session end closed the editor before zero.
    std::filesystem::remove_all(Unit());
    // 15 + 26 = 41 seconds, one past the countdown of 40. The unit is gone by then, so the editor
    // can be listed only because it was noticed during the first wait.
    Wait(26);
    // The third member marks an application whose saved files are not known. It changes both the
    // INI text, which gains kFilesNotKnownLine, and the log line, which otherwise would give a
    // count of 0 files.
    ClosedApp editor{"Text Editor", {}, true};
    EXPECT_EQ(Ini(), FormatCloseAppIni(std::vector<ClosedApp>{editor}));
    EXPECT_NE(Ini().find(kFilesNotKnownLine), std::string::npos);
    const std::string user = UserNameOf(1000);
    EXPECT_EQ(ClosedLines(),
              (std::vector<std::string>{
                  "Asked the desktop session of " + user +
                      " (GNOME) to end, so that its applications can save",
                  "Closed application Text Editor (the files it saved are not known)"}));
}

TEST_F(RealRunZero, ReportsOutsideACountdownOrWithoutAManagerAreToldAsTheyAre) {
    Report(SessionEndOutcome::Asked, SessionManagerKind::Kde);  // no countdown: dropped
    EXPECT_TRUE(ClosedLines().empty());
    Do("countdown 30");
    Report(SessionEndOutcome::NoSessionManager, SessionManagerKind::None);
    // Ten zero bytes are no encoded report; they must add no line to the log.
    const std::vector<std::uint8_t> damaged(10, 0);
    state->SessionEndReported(damaged, 1000);
    Do("ac-normal");
    const std::string user = UserNameOf(1000);
    EXPECT_EQ(ClosedLines(), (std::vector<std::string>{
                                 "No session manager answered in the desktop session of " + user +
                                 "; its applications were not asked to save"}));
    // The countdown was aborted: the next one counts a report again.
    Do("countdown 30");
    Report(SessionEndOutcome::Refused, SessionManagerKind::Xfce);
    EXPECT_EQ(ClosedLines().size(), 2u);
}

// One combination of settings and the call it must lead to, written as zero:program:shutdown. With
// runProgram at 0 the program part is empty even though a path is set, as in "zero::1".
struct ZeroCase {
    const char* name;
    std::int32_t runProgram;
    const char* path;
    std::int32_t shutdownWindows;
    const char* call;
};

// ServiceStateTest is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class AtZero : public ServiceStateTest, public testing::WithParamInterface<ZeroCase> {};

TEST_P(AtZero, PlanFollowsTheSettings) {
    SettingsRecord record = state->settings();
    record.setRunProgram(GetParam().runProgram);
    record.setRunProgramPath(GetParam().path);
    record.setShutdownWindows(GetParam().shutdownWindows);
    Request(SVC_PUT_SETTINGS, &record);
    // A countdown of 0 acts within the command itself: both calls are there without any Wait().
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
