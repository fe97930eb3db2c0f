/*
 * Checks how the directory functions choose, create and refuse folders, using real directories
 * with real modes and owners. Tests that build a layout do so below a TempDir, point the functions
 * there by environment variable or argument, and then compare the returned path, the error text
 * and the mode on disk. Where a rule has several outcomes, a table of cases feeds one
 * parameterized test, and the row decides which branch of expectations runs. Layouts are finished
 * before the function under test is called, since it judges what it finds at that moment.
 */
#include "platform/Directories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link would be reported as itself and not as its target. The mask drops
// the file type and keeps the permission, setuid, setgid and sticky bits: a directory's 040700
// becomes 0700. When lstat fails, the test is marked failed but goes on with the zeroed struct, so
// the result is 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(RuntimeDirectory, IsCreatedPrivateUnderXdgRuntimeDir) {
    pwtest::TempDir temp;
    pwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.str());
    std::string error;
    const std::string dir = RuntimeDirectory(&error);
    EXPECT_EQ(dir, temp.str() + "/pylonwatch");
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_EQ(ModeOf(dir), 0700u);
    // A second call accepts the directory it made.
    EXPECT_EQ(RuntimeDirectory(), dir);
}

TEST(RuntimeDirectory, IsPrivateEvenUnderAnEmptyUmask) {
    pwtest::TempDir temp;
    pwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.str());
    // This mask strips every permission bit at creation: a mkdir with 0700 alone would leave 0700
    // & ~0777 = 0. Finding 0700 below therefore means the mode was set independently of the mask.
    const mode_t old = umask(0777);
    const std::string dir = RuntimeDirectory();
    // The mask belongs to the whole process, so it is put back before the ASSERT, which could
    // leave the test early and spoil later tests.
    umask(old);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(ModeOf(dir), 0700u);
}

// Without XDG_RUNTIME_DIR: the login manager's folder of the user's, when it
// is private; never a name in a folder that others may write to.
struct SessionCase {
    const char* name;
    mode_t mode;        // of <sessions>/<uid>; 0: missing
    bool ownedByOther;  // <sessions>/<uid> belongs to another account
    bool used;
};

// clang-format off
const SessionCase kSessions[] = {
    {"PrivateSessionFolder",      0700, false, true},
    {"MissingSessionFolder",      0,    false, false},
    {"SessionFolderOthersMayRead", 0755, false, false},
    {"SessionFolderOfAnotherUser", 0700, true,  false},
};
// clang-format on

class RuntimeDirectoryWithoutXdg : public testing::TestWithParam<SessionCase> {};

TEST_P(RuntimeDirectoryWithoutXdg, UsesOnlyThePrivateSessionFolder) {
    // Only a privileged process may give a folder away, so that row is skipped for ordinary users
    // rather than failing.
    if (GetParam().ownedByOther && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the folder to another user";
    }
    pwtest::TempDir sessions;
    // The folder is named after the numeric effective user id, for example <sessions>/1000, which
    // is the name looked up below the second argument.
    const std::string session = sessions.str() + "/" + std::to_string(geteuid());
    if (GetParam().mode != 0) {
        mkdir(session.c_str(), 0700);
        // The mode given to mkdir is cut by the umask, while chmod sets it exactly. Without this
        // step a strict umask could turn the 0755 row into a private folder.
        chmod(session.c_str(), GetParam().mode);
        if (GetParam().ownedByOther) {
            ASSERT_EQ(chown(session.c_str(), 65534, 65534), 0);
        }
    }
    std::string error;
    // Passing both locations as arguments keeps the test off the machine's real session folders.
    const std::string dir = RuntimeDirectoryFrom("", sessions.str(), &error);
    if (GetParam().used) {
        EXPECT_EQ(dir, session + "/pylonwatch") << error;
        EXPECT_EQ(ModeOf(dir), 0700u);
    } else {
        EXPECT_EQ(dir, "");
        // A refusal has to name both the variable that was missing and the session folder that was
        // tried, and must leave no subfolder behind in it.
        EXPECT_NE(error.find("XDG_RUNTIME_DIR is not set"), std::string::npos) << error;
        EXPECT_NE(error.find(session), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(session + "/pylonwatch"));
    }
}

// The row's name becomes part of the test's name, so it must be unique within the table and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeDirectoryWithoutXdg, testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RuntimeDirectory, NeverFallsBackToTmp) {
    pwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    std::string error;
    const std::string dir = RuntimeDirectory(&error);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(dir.rfind("/tmp/", 0), std::string::npos) << dir;
    // Which alternative holds depends on the machine, because this test consults the real session
    // folder and not a temporary one.
    EXPECT_TRUE(dir.empty() ||
                dir == "/run/user/" + std::to_string(geteuid()) + "/pylonwatch")
        << dir << error;
}

TEST(RuntimeDirectory, MissingXdgRuntimeDirIsAnError) {
    pwtest::TempDir temp;
    // The named folder is never created. The call has to fail rather than make the missing parent
    // or turn to another location.
    pwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.str() + "/gone");
    std::string error;
    EXPECT_EQ(RuntimeDirectory(&error), "");
    EXPECT_FALSE(error.empty());
}

// An existing runtime directory that is not private to the user is refused
// with a reason, never used.
struct RefusedCase {
    const char* name;
    // A plain function pointer, so the table's lambdas can't capture anything and receive both
    // paths as arguments.
    void (*prepare)(const std::string& dir, const std::string& temp);
    const char* reasonPart;
    bool needsRoot;
};

// clang-format off
const RefusedCase kRefused[] = {
    {"GroupAndOthersMayRead", [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700); chmod(d.c_str(), 0755); }, "mode 0755", false},
    {"GroupMayEnter",         [](const std::string& d, const std::string&) {
         // The group's execute bit alone is enough for a refusal, even though it lets nobody list
         // the folder.
         mkdir(d.c_str(), 0700); chmod(d.c_str(), 0710); }, "mode 0710", false},
    {"OthersMayWrite",        [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700); chmod(d.c_str(), 0702); }, "mode 0702", false},
    {"OwnedByNobody",         [](const std::string& d, const std::string&) {
         mkdir(d.c_str(), 0700); [[maybe_unused]] int r = chown(d.c_str(), 65534, 65534); },
         "another user", true},
    {"RegularFile",           [](const std::string& d, const std::string&) {
         close(creat(d.c_str(), 0600)); }, "not a directory", false},
    {"SymbolicLink",          [](const std::string& d, const std::string& t) {
         // The link's target is itself a private directory of the same user, so the link alone can
         // be the cause of the refusal.
         mkdir((t + "/real").c_str(), 0700);
         [[maybe_unused]] int r = symlink((t + "/real").c_str(), d.c_str()); },
         "not a directory", false},
};
// clang-format on

class RuntimeDirectoryRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(RuntimeDirectoryRefused, WithAClearReason) {
    if (GetParam().needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the directory to another user";
    }
    pwtest::TempDir temp;
    pwtest::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.str());
    const std::string dir = temp.str() + "/pylonwatch";
    // Puts the unsuitable entry exactly where RuntimeDirectory will look, before it is called.
    GetParam().prepare(dir, temp.str());
    std::string error;
    EXPECT_EQ(RuntimeDirectory(&error), "");
    EXPECT_NE(error.find(dir), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeDirectoryRefused, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

struct DataCase {
    const char* name;
    const char* home;
    const char* stateHome;
    const char* pylonwatchHome;
    const char* expected;
};

// clang-format off
const DataCase kData[] = {
    {"PylonwatchHomeWins",  "/h", "/s", "/p/w",  "/p/w"},
    {"XdgStateHome",        "/h", "/s", "",      "/s/pylonwatch"},
    {"HomeLocalState",      "/h", "",   "",      "/h/.local/state/pylonwatch"},
};
// clang-format on

class DataDirectory_ : public testing::TestWithParam<DataCase> {};

// The rows fix the precedence: PYLONWATCH_HOME, then XDG_STATE_HOME, then HOME. The first is taken
// as it stands, while the others get a suffix: with /h and /s set and no own home, the result is
// /s/pylonwatch.
TEST_P(DataDirectory_, FollowsTheEnvironment) {
    pwtest::ScopedEnv home("HOME", GetParam().home);
    pwtest::ScopedEnv state("XDG_STATE_HOME", GetParam().stateHome);
    pwtest::ScopedEnv own("PYLONWATCH_HOME", GetParam().pylonwatchHome);
    EXPECT_EQ(DataDirectory(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataDirectory_, testing::ValuesIn(kData),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnsureDirectory, CreatesEveryMissingLevelAndAcceptsExisting) {
    pwtest::TempDir temp;
    const std::string dir = temp.str() + "/a/b/c";
    std::string error;
    ASSERT_TRUE(EnsureDirectory(dir, &error)) << error;
    EXPECT_TRUE(fs::is_directory(dir));
    // Looks at the topmost new level, because the intermediate folders must be closed to group and
    // others too, not just the last one.
    EXPECT_EQ(ModeOf(temp.str() + "/a") & 0077, 0u);
    EXPECT_TRUE(EnsureDirectory(dir));
    close(creat((temp.str() + "/file").c_str(), 0600));
    // A regular file in the middle of the path can't hold a subfolder, so creation has to fail and
    // say why.
    EXPECT_FALSE(EnsureDirectory(temp.str() + "/file/sub", &error));
    EXPECT_FALSE(error.empty());
}

// The data directory is served from: it must be the user's, and no one else
// may write to it; reading is fine.
struct DataDirCase {
    const char* name;
    mode_t mode;  // 0: a regular file in the directory's place
    const char* reasonPart;  // nullptr: accepted
};

// clang-format off
const DataDirCase kDataDirs[] = {
    {"Private",           0700, nullptr},
    {"OthersMayRead",     0755, nullptr},
    {"GroupMayWrite",     0770, "mode 0770"},
    {"OthersMayWrite",    0703, "mode 0703"},
    {"EveryoneMayWrite",  01777, "mode 1777"},
    {"NotADirectory",     0, "not a directory"},
};
// clang-format on

class DataDirectoryCheck : public testing::TestWithParam<DataDirCase> {};

// What counts is the write bits of group and others, mode & 0022: 0755 gives 0 and is accepted,
// 0770 gives 020 and 0703 gives 02, so both are refused. The sticky bit doesn't excuse 01777.
TEST_P(DataDirectoryCheck, RefusesWhatOthersMayWrite) {
    pwtest::TempDir temp;
    const std::string dir = temp.str() + "/data";
    if (GetParam().mode == 0) {
        close(creat(dir.c_str(), 0600));
    } else {
        mkdir(dir.c_str(), 0700);
        // Set separately from mkdir so that the umask can't remove the very write bits the row is
        // about.
        chmod(dir.c_str(), GetParam().mode);
    }
    std::string error;
    if (GetParam().reasonPart == nullptr) {
        EXPECT_TRUE(CheckDataDirectory(dir, &error)) << error;
    } else {
        EXPECT_FALSE(CheckDataDirectory(dir, &error));
        EXPECT_NE(error.find(dir), std::string::npos) << error;
        EXPECT_NE(error.find(GetParam().reasonPart), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DataDirectoryCheck, testing::ValuesIn(kDataDirs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
