// The program before the shutdown: which paths may run (real files, real
// owners and modes), and how the actions run it, wait for it and go on, with
// real programs. Nothing here talks to logind: no plan powers off for real.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "service/action/ProgramPath.h"
#include "service/action/ShutdownActions.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Another account's id for files that must not be ours (needs root to chown).
constexpr uid_t kOtherUser = 65534;

// Writes a shell script. The stream is a temporary that closes at the end of its statement, so the
// file is complete before the mode is set and no writer holds it open when it is run.
void WriteProgram(const fs::path& path, const std::string& body, mode_t mode = 0755) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), mode);
}

// One layout of files and the verdict expected for it.
struct PathCase {
    const char* name;
    // Builds the layout below a fresh folder and returns the path to check.
    std::function<std::string(const fs::path& top)> make;
    bool allowed;
    // A part of the reason. Empty fits whatever the reason is, since an empty text is found at
    // position 0; the allowed cases use that.
    const char* reasonHas;
    bool needsRoot = false;
};

class ProgramPathRule : public testing::TestWithParam<PathCase> {};

TEST_P(ProgramPathRule, AllowsOnlyWhatNobodyElseCanHavePutThere) {
    // Only root may give files away, so these cases are skipped for other users instead of failing
    // in chown.
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    pwtest::TempDir dir;
    const fs::path top = dir.path() / "bin";
    // The mode is set explicitly afterwards because the umask shapes a new folder: with umask 002
    // it would be 0775, which the rule refuses, and every allowed case would fail.
    fs::create_directory(top);
    ::chmod(top.c_str(), 0755);
    // Runs after the folder has its mode, so a case may loosen the mode or give the folder away.
    const std::string path = GetParam().make(top);
    // The test's own user is passed as the owner to accept, so the cases that need no chown work
    // for any account.
    const ProgramPathCheck check = CheckProgramPath(path, ::geteuid());
    EXPECT_EQ(check.allowed, GetParam().allowed) << check.reason;
    EXPECT_NE(check.reason.find(GetParam().reasonHas), std::string::npos) << check.reason;
}

// The plain program most layouts start from. The mode is the only thing that varies; the folder
// keeps whatever mode it has.
fs::path Program(const fs::path& top, mode_t mode = 0755) {
    WriteProgram(top / "prog", "exit 0", mode);
    return top / "prog";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, ProgramPathRule, testing::Values(
    PathCase{"OwnFile0755", [](const fs::path& t) { return Program(t).string(); }, true, ""},
    PathCase{"OwnFileThroughOwnLink", [](const fs::path& t) {
        // Link, target and folder all belong to the test's user, so following a link is shown to
        // be no reason to refuse.
        fs::create_symlink(Program(t), t / "link");
        return (t / "link").string(); }, true, ""},
    PathCase{"GroupWritableFile", [](const fs::path& t) { return Program(t, 0775).string(); },
             false, "may be changed by other users (mode 0775)"},
    PathCase{"WorldWritableFile", [](const fs::path& t) { return Program(t, 0757).string(); },
             false, "may be changed by other users (mode 0757)"},
    PathCase{"GroupWritableFolder", [](const fs::path& t) {
        ::chmod(t.c_str(), 0775); return Program(t).string(); },
             false, "the folder"},
    PathCase{"WorldWritableFolder", [](const fs::path& t) {
        ::chmod(t.c_str(), 0777); return Program(t).string(); },
             false, "the folder"},
    PathCase{"LinkToAForeignFile", [](const fs::path& t) {
        const fs::path foreign = Program(t);
        // Only the target changes hands. The link made next is the test's own, so the refusal must
        // come from the file it leads to.
        EXPECT_EQ(::chown(foreign.c_str(), kOtherUser, kOtherUser), 0);
        fs::create_symlink(foreign, t / "link");
        return (t / "link").string(); },
             false, "belongs to user 65534", true},
    PathCase{"ForeignFolder", [](const fs::path& t) {
        const std::string path = Program(t).string();
        // The folder is given away after the program is in it, and the program stays the test's
        // own: its folder alone must be enough to refuse it.
        EXPECT_EQ(::chown(t.c_str(), kOtherUser, kOtherUser), 0);
        return path; },
             false, "belongs to user 65534", true},
    // The path as named leads through folders that others may change: they
    // could point the link elsewhere before it runs.
    PathCase{"LinkInAFolderOthersMayWrite", [](const fs::path& t) {
        // The program itself lies in a good folder and would pass. Only the folder that holds the
        // link is open, so a check of the resolved path alone would miss it.
        const fs::path program = Program(t);
        fs::create_directory(t / "open");
        ::chmod((t / "open").c_str(), 0777);
        fs::create_symlink(program, t / "open" / "link");
        return (t / "open" / "link").string(); },
             false, "the folder"},
    PathCase{"LinkInAForeignFolder", [](const fs::path& t) {
        const fs::path program = Program(t);
        fs::create_directory(t / "theirs");
        fs::create_symlink(program, t / "theirs" / "link");
        // Here the folder's owner is the fault and not its mode, again with a target that would
        // pass by itself.
        EXPECT_EQ(::chown((t / "theirs").c_str(), kOtherUser, kOtherUser), 0);
        return (t / "theirs" / "link").string(); },
             false, "belongs to user 65534", true},
    PathCase{"ChainThroughAForeignFolder", [](const fs::path& t) {
        const fs::path program = Program(t);
        fs::create_directory(t / "theirs");
        fs::create_symlink(program, t / "theirs" / "second");
        // The path goes from first to theirs/second to prog. Both ends are in the test's own
        // folder, so each step of the chain has to be checked, not just the start and the end.
        fs::create_symlink(t / "theirs" / "second", t / "first");
        EXPECT_EQ(::chown((t / "theirs").c_str(), kOtherUser, kOtherUser), 0);
        return (t / "first").string(); },
             false, "belongs to user 65534", true},
    PathCase{"ForeignLinkInAStickyFolder", [](const fs::path& t) {
        const fs::path program = Program(t);
        fs::create_directory(t / "sticky");
        ::chmod((t / "sticky").c_str(), 01777);
        fs::create_symlink(program, t / "sticky" / "link");
        // lchown changes the link itself, where chown would follow it and give away the program.
        // In a sticky folder a link's owner can still replace it, so the link's owner counts.
        EXPECT_EQ(::lchown((t / "sticky" / "link").c_str(), kOtherUser, kOtherUser), 0);
        return (t / "sticky" / "link").string(); },
             false, "the link", true},
    PathCase{"OwnLinkInAStickyFolderOfRoot", [](const fs::path& t) {
        const fs::path program = Program(t);
        // The counterpart to the case before: in a sticky folder others cannot rename or remove a
        // link that is not theirs, so world-writable is accepted here.
        fs::create_directory(t / "sticky");
        ::chmod((t / "sticky").c_str(), 01777);
        fs::create_symlink(program, t / "sticky" / "link");
        return (t / "sticky" / "link").string(); },
             true, "", true},
    PathCase{"RelativeLinkUpAndBack", [](const fs::path& t) {
        Program(t);
        fs::create_directory(t / "sub");
        ::chmod((t / "sub").c_str(), 0755);
        // A relative target counts from the link's folder and not from the current one: sub/link
        // leads to sub/../prog, which is prog in the top folder.
        fs::create_symlink("../prog", t / "sub" / "link");
        // The path takes a detour as well, so ".." has to be handled both in the name given and in
        // the link's text.
        return (t / "sub" / ".." / "sub" / "link").string(); },
             true, ""},
    PathCase{"LinkLoop", [](const fs::path& t) {
        // A link may point at a name that does not exist yet, which lets the loop be closed by the
        // second link. The check must end with a reason and not go round for ever.
        fs::create_symlink(t / "b", t / "a");
        fs::create_symlink(t / "a", t / "b");
        return (t / "a").string(); },
             false, "Too many levels of symbolic links"},
    PathCase{"Missing", [](const fs::path& t) { return (t / "nothing").string(); },
             false, "No such file"},
    PathCase{"NotExecutable", [](const fs::path& t) { return Program(t, 0644).string(); },
             false, "not executable"},
    PathCase{"AFolder", [](const fs::path& t) { return t.string(); }, false, "not a regular file"},
    PathCase{"RelativePath", [](const fs::path&) { return std::string("bin/prog"); },
             false, "not a full path"},
    PathCase{"Empty", [](const fs::path&) { return std::string(); }, false, "no program"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class ProgramRun : public testing::Test {
protected:
    // The folder gets a fixed mode for the same reason as in the path cases: a loose umask would
    // have every program here refused.
    ProgramRun() : top(dir.path() / "bin"), marker(dir.path() / "marker") {
        fs::create_directory(top);
        ::chmod(top.c_str(), 0755);
    }

    // The callback sorts the reports into the fixture's two lists, so the actions must not outlive
    // the fixture.
    std::unique_ptr<ShutdownActions> Make(bool dryRun, std::chrono::milliseconds limit = 10s) {
        ShutdownActionsConfig config;
        config.dryRun = dryRun;
        config.programLimit = limit;
        return std::make_unique<ShutdownActions>(config, [this](const ActionReport& r) {
            (r.eventLog ? records : lines).push_back(r.text);
        });
    }

    // The daemon's loop in small: reap children, let the actions work.
    void RunUntilDone(ShutdownActions& actions) {
        // Keeps a hanging action from hanging the test; the check after the loop then reports it.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (actions.Busy() && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Several children may have ended since the last round, so it reaps until none is
            // left. WNOHANG keeps a program that still runs from blocking the loop, which the time
            // limit depends on.
            for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;) {
                actions.ChildExited(pid, status);
            }
            // Comes after the reaping, so an exit is known before the limit is judged in the same
            // round.
            actions.Process(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_FALSE(actions.Busy());
    }

    // A program "save" in the test's own folder; its path.
    std::string Save(const std::string& body) {
        WriteProgram(top / "save", body);
        return (top / "save").string();
    }

    // Gives the first line only, and an empty text when no program wrote the file.
    std::string Marker() const {
        std::ifstream in(marker);
        std::string text;
        std::getline(in, text);
        return text;
    }

    // Declared first because top and marker are built from it, and members are built in the order
    // of their declaration.
    pwtest::TempDir dir;
    fs::path top, marker;
    std::vector<std::string> records, lines;
};

TEST_F(ProgramRun, RunsTheProgramWithoutArgumentsAndLogsItsExit) {
    const std::string program =
        Save("echo \"ran with $# arguments\" > '" + marker.string() + "'; exit 3");
    auto actions = Make(false);
    // The second value asks for the shutdown itself; with false the plan ends after the program.
    actions->AtZero({program, false});
    RunUntilDone(*actions);
    EXPECT_EQ(Marker(), "ran with 0 arguments");
    EXPECT_EQ(records,
              (std::vector<std::string>{"Ran " + program, program + " ended: exit status 3"}));
}

// What ran is the file a link leads to; the log names it, and the name the
// settings gave.
TEST_F(ProgramRun, TheLogNamesTheFileThatRanAndTheNameGiven) {
    const std::string program = Save("echo \"$0\" > '" + marker.string() + "'");
    fs::create_symlink(program, top / "link");
    const std::string named = (top / "link").string();
    auto actions = Make(false);
    actions->AtZero({named, false});
    RunUntilDone(*actions);
    ASSERT_FALSE(records.empty());
    // canonical also resolves links above the test's folder, such as a temporary folder that is
    // itself a link, so the expected name is the one the log must show.
    const std::string real = fs::canonical(program).string();
    EXPECT_EQ(records[0], "Ran " + real + " (named " + named + ")");
}

TEST_F(ProgramRun, ARefusedOrFailingProgramIsNeverReportedAsRun) {
    // Mode 0777 breaks the path rule, so this program is refused before any attempt to start it:
    // "Did not run".
    WriteProgram(top / "open", "echo ran > '" + marker.string() + "'", 0777);
    WriteProgram(top / "broken", "", 0755);
    // Overwrites the text but keeps the mode 0755, so the path rule is met and only the start
    // fails, for want of the interpreter: "Could not run".
    std::ofstream(top / "broken") << "#!/nonexistent/interpreter\n";
    struct Case {
        std::string program;
        std::string record;
    } cases[] = {
        {(top / "open").string(), "Did not run " + (top / "open").string() + ": "},
        {(top / "broken").string(), "Could not run " + (top / "broken").string() + ": "},
        {(top / "missing").string(), "Did not run " + (top / "missing").string() + ": "},
    };
    for (const Case& c : cases) {
        // The list belongs to the fixture and would still hold the record of the case before.
        records.clear();
        auto actions = Make(false);
        actions->AtZero({c.program, false});
        RunUntilDone(*actions);
        // Exactly one record: a failed start must not be preceded by a "Ran" line.
        ASSERT_EQ(records.size(), 1u) << c.program;
        // Compares the beginning only; the reason after the colon differs from case to case.
        EXPECT_EQ(records[0].rfind(c.record, 0), 0u) << records[0];
    }
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProgramRun, DryRunChecksAndLogsButRunsNothing) {
    const std::string program = Save("echo ran > '" + marker.string() + "'");
    auto actions = Make(true);
    // The shutdown is asked for too, so the dry run must hold back both steps and name them in
    // their order.
    actions->AtZero({program, true});
    RunUntilDone(*actions);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(records,
              (std::vector<std::string>{"Would run " + program, "Would shut down the computer"}));
}

TEST_F(ProgramRun, AProgramPastTheLimitIsLeftBehindAndTheShutdownGoesOn) {
    // exec puts sleep in the shell's place under the same process id, so the id in the marker is
    // the one to kill and no second process is left over.
    WriteProgram(top / "hang", "echo $$ > '" + marker.string() + "'; exec sleep 30");
    const std::string program = (top / "hang").string();
    // Far below the program's 30 s, so the limit is certain to pass first, and far below the 10 s
    // of RunUntilDone.
    auto actions = Make(false, 300ms);
    actions->AtZero({program, false});
    RunUntilDone(*actions);
    EXPECT_EQ(records, (std::vector<std::string>{"Ran " + program,
                                                 program + " still runs after 300 ms; going on "
                                                           "without it"}));
    // The test started it, the test ends it.
    const pid_t pid = static_cast<pid_t>(std::stol("0" + Marker()));
    // An empty marker gives "0" and stops here. Going on would be harmful: kill with 0 signals the
    // test's whole process group.
    ASSERT_GT(pid, 0);
    // Success means the process still existed: the actions went on without it and left it to the
    // test.
    EXPECT_EQ(::kill(pid, SIGKILL), 0);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(ProgramRun, TheShutdownCommandReplacesLogindAfterTheProgram) {
    // Program and command both append to one file, so the order of its lines is the order in which
    // they ran.
    const std::string program = Save("echo save >> '" + marker.string() + "'");
    ShutdownActionsConfig config;
    config.dryRun = false;
    config.shutdownCommand = "echo off >> '" + marker.string() + "'";
    ShutdownActions actions(config, [this](const ActionReport& r) {
        // Only event-log reports are kept, so the last record is the last thing the event log was
        // told.
        if (r.eventLog) {
            records.push_back(r.text);
        }
    });
    actions.AtZero({program, true});
    RunUntilDone(actions);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // The command's output is awaited separately from Busy. "save" and "off" with their line ends
    // are 5 and 4 bytes: 5 keeps the loop waiting, 9 ends it.
    while (std::chrono::steady_clock::now() < deadline && fs::file_size(marker) < 8) {
        std::this_thread::sleep_for(5ms);
    }
    ::waitpid(-1, nullptr, WNOHANG);
    // Reads the whole file, since Marker would stop after the first line and miss the command's.
    std::ifstream in(marker);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "save\noff\n");
    EXPECT_EQ(records.back(), "Shutting down the computer");
}

// A shutdown command that fails is no shutdown: the event log says so.
TEST_F(ProgramRun, AFailingShutdownCommandIsRecordedAsAFailure) {
    ShutdownActionsConfig config;
    config.dryRun = false;
    config.shutdownCommand = "exit 3";
    ShutdownActions actions(config, [this](const ActionReport& r) {
        if (r.eventLog) {
            records.push_back(r.text);
        }
    });
    // An empty program means that there is none to run, so the plan goes straight to the shutdown
    // command.
    actions.AtZero({"", true});
    RunUntilDone(actions);
    // Stops the test before back() is called on an empty list, which is undefined.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), "Shutdown failed: the shutdown command ended with exit status 3");
}

}  // namespace
