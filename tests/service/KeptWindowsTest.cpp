// The announced windows kept for a restarted service: the file's lines read
// as outside input (only whole lines of a port and an account), the file
// written and read back, and the routes taking back only the windows whose
// account still holds their port, within the same limits as announcements.
#include "service/store/KeptWindows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"
#include "service/requests/WindowRoutes.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Made-up account numbers: TableHolders answers from a table, so none of these accounts has to
// exist on the machine. kMallory stands for the account that took over a port or announces too
// many windows.
constexpr uid_t kAlice = 1001;
constexpr uid_t kBob = 1002;
constexpr uid_t kMallory = 1003;

// Passes the text on as bytes with its length, so a NUL inside reaches the parser instead of
// ending the input. `most` caps how many windows come back; the default of 128 is far above what a
// case in kLines holds.
std::vector<KeptWindow> Parse(const std::string& text, std::size_t most = 128) {
    return ParseKeptWindows(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), most);
}

struct LineCase {
    const char* name;
    // A std::string rather than a C string because one case has a NUL inside and gives its length:
    // 8 characters, the NUL, 3 and 11 more make 23. Its literal is split after \0, since "\001"
    // would be read as a single octal character.
    std::string text;
    std::vector<KeptWindow> expected;
};

// clang-format off
const LineCase kLines[] = {
    {"WholeLines",              "40001 1001\n40002 1002\n", {{40001, kAlice}, {40002, kBob}}},
    {"JunkBetweenIsSkipped",    "40001 1001\njunk\n\n 1 2\n40002 1002\n",
                                {{40001, kAlice}, {40002, kBob}}},
    {"ALineCutShortIsNotRead",  "40001 1001\n40002 10", {{40001, kAlice}}},
    {"NoLineBreakAtAll",        "40001 1001", {}},
    {"Empty",                   "", {}},
    {"PortZero",                "0 1001\n", {}},
    {"PortPastTheLast",         "65536 1001\n", {}},
    {"TheLastPort",             "65535 0\n", {{65535, 0}}},
    {"NoAccountMinusOne",       "40001 4294967295\n", {}},
    {"TheHighestAccount",       "40001 4294967294\n", {{40001, 4294967294u}}},
    {"TooManyDigits",           "40001 00000000001\n", {}},
    {"AWrappingNumber",         "40001 18446744073709551617\n", {}},
    {"Signs",                   "+40001 1001\n40001 -1001\n", {}},
    {"Hex",                     "0x9c41 1001\n", {}},
    {"TwoBlanks",               "40001  1001\n", {}},
    {"ATab",                    "40001\t1001\n", {}},
    {"ATrailingBlank",          "40001 1001 \n", {}},
    {"AThirdWord",              "40001 1001 7\n", {}},
    {"CarriageReturn",          "40001 1001\r\n", {}},
    {"OneNumber",               "40001\n", {}},
    {"ANulInside",              std::string("40001 10\0" "01\n40002 1002\n", 23), {{40002, kBob}}},
};
// clang-format on

class KeptWindowLines : public testing::TestWithParam<LineCase> {};

// Comparing the whole list checks ports, accounts and order together, so a refused line may not
// leave half a window behind. Two of the numbers are edges: 4294967295 is -1 as a 32-bit uid_t,
// and 18446744073709551617 is 2^64 + 1, which would wrap to account 1 in 64-bit arithmetic.
TEST_P(KeptWindowLines, OnlyWholeLinesOfAPortAndAnAccountAreRead) {
    EXPECT_EQ(Parse(GetParam().text), GetParam().expected);
}

// The case name becomes part of the test's name, where GoogleTest takes no blanks or punctuation
// and no duplicates. A new case needs a unique name of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, KeptWindowLines, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

// Later lines count as newer. Of ports 1 to 300 with a cap of 128, the first 172 are dropped and
// 173 to 300 remain, still in the order of the file.
TEST(KeptWindowsTest, AtMostTheNewestWantedAreRead) {
    std::string text;
    for (std::uint16_t port = 1; port <= 300; ++port) {
        text += std::to_string(port) + " 7\n";
    }
    const std::vector<KeptWindow> windows = Parse(text, 128);
    ASSERT_EQ(windows.size(), 128u);
    EXPECT_EQ(windows.front().port, 300 - 128 + 1);
    EXPECT_EQ(windows.back().port, 300);
}

TEST(KeptWindowsTest, TheFileReadsBackWhatWasWrittenAndIsPrivate) {
    pwtest::TempDir dir;
    const KeptWindowsFile file(dir.str());
    EXPECT_TRUE(file.Read(128).empty()) << "no file yet";
    // Besides an ordinary window these are the edges the parser accepts: the last port with
    // account 0, and port 1 with the highest account. What is written must stay within what can be
    // read back.
    const std::vector<KeptWindow> windows = {{40001, kAlice}, {65535, 0}, {1, 4294967294u}};
    std::string error;
    ASSERT_TRUE(file.Write(windows, &error)) << error;
    EXPECT_EQ(file.path(), dir.str() + "/announced-windows");
    struct stat info {};
    // lstat looks at the entry itself, so a link at this path would not pass with its target's
    // mode.
    ASSERT_EQ(::lstat(file.path().c_str(), &info), 0);
    // The mask drops the file type and keeps the set-id and sticky bits, so exactly read and write
    // for the owner is accepted and nothing beyond it.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(file.Read(128), windows);
    // None left: no file.
    ASSERT_TRUE(file.Write({}, &error)) << error;
    // An empty set is stored as a missing file, which reads back as an empty list just like before
    // the first write.
    EXPECT_FALSE(fs::exists(file.path()));
    EXPECT_TRUE(file.Write({}, &error)) << "removing a file that is not there is no failure";
}

TEST(KeptWindowsTest, ALinkOrAFolderInTheFilesPlaceIsNotRead) {
    pwtest::TempDir dir;
    const KeptWindowsFile file(dir.str());
    const fs::path elsewhere = dir.path() / "elsewhere";
    // The target holds a valid line. If the link were followed, a window would come back, so the
    // empty result can't be blamed on the content.
    std::ofstream(elsewhere) << "40001 1001\n";
    fs::create_symlink(elsewhere, file.path());
    std::string error;
    EXPECT_TRUE(file.Read(128, &error).empty());
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    // Removes the link and not its target, which frees the name for the folder of the second half.
    fs::remove(file.path());
    fs::create_directory(file.path());
    // Cleared so that the text searched below can only come from the second read.
    error.clear();
    EXPECT_TRUE(file.Read(128, &error).empty());
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

// Without a directory to write to, Write still reports success and Read gives an empty list, so a
// service in that situation has no failure to handle.
TEST(KeptWindowsTest, NoRuntimeDirectoryKeepsNothing) {
    const KeptWindowsFile file("");
    EXPECT_TRUE(file.Write(std::vector<KeptWindow>{{40001, kAlice}}));
    EXPECT_TRUE(file.Read(128).empty());
}

// Who holds which port now; ports in `unknown` are those the kernel cannot
// be asked about.
class TableHolders : public PortHolders {
public:
    // `unknown` is looked at before `held`, so a port in both is answered with Failed. That is how
    // a case can have the right account on a port and still lose the window.
    SocketOwner::Owner HolderOf(std::uint16_t port) override {
        if (unknown.count(port) != 0) {
            return {SocketOwner::Status::Failed, 0, 0};
        }
        const auto it = held.find(port);
        if (it == held.end()) {
            return {SocketOwner::Status::NotFound, 0, 0};
        }
        return {SocketOwner::Status::Found, it->second, 1};
    }
    // Open for changes while routes exist: erasing an entry here makes the next question about
    // that port come back as NotFound.
    std::map<std::uint16_t, uid_t> held;
    std::set<std::uint16_t> unknown;
};

struct RestoreCase {
    const char* name;
    std::vector<KeptWindow> kept;
    std::map<std::uint16_t, uid_t> heldNow;
    std::set<std::uint16_t> unknown;
    std::vector<KeptWindow> expected;
    // Whether the set taken back differs from the kept one, in members or in order, so that the
    // file has to be written again.
    bool rewritten;
};

// clang-format off
const RestoreCase kRestores[] = {
    {"EachStillHeldIsTakenBackInOrder",
     {{40001, kAlice}, {40002, kBob}}, {{40001, kAlice}, {40002, kBob}}, {},
     {{40001, kAlice}, {40002, kBob}}, false},
    {"APortGoneIsDropped",
     {{40001, kAlice}, {40002, kBob}}, {{40002, kBob}}, {},
     {{40002, kBob}}, true},
    {"APortNowHeldByAnotherAccountIsDropped",
     {{40001, kAlice}, {40002, kBob}}, {{40001, kMallory}, {40002, kBob}}, {},
     {{40002, kBob}}, true},
    {"APortTheKernelCannotTellAboutIsDropped",
     {{40001, kAlice}, {40002, kBob}}, {{40001, kAlice}, {40002, kBob}}, {40001},
     {{40002, kBob}}, true},
    {"APortTwiceIsKeptOnceAsItsNewest",
     {{40001, kAlice}, {40002, kBob}, {40001, kAlice}}, {{40001, kAlice}, {40002, kBob}}, {},
     {{40002, kBob}, {40001, kAlice}}, true},
    {"NothingKept", {}, {{40001, kAlice}}, {}, {}, false},
};
// clang-format on

class KeptWindowsRestored : public testing::TestWithParam<RestoreCase> {};

TEST_P(KeptWindowsRestored, OnlyWhereTheSameAccountStillHoldsThePort) {
    const RestoreCase& c = GetParam();
    TableHolders holders;
    holders.held = c.heldNow;
    holders.unknown = c.unknown;
    // The callback answers true for every account, so it can't be what separates one case from
    // another; the answers of `holders` do that.
    WindowRoutes routes(
        holders, [](uid_t) { return true; }, true);
    EXPECT_EQ(routes.Restore(c.kept), c.expected.size());
    EXPECT_EQ(std::vector<KeptWindow>(routes.Windows().begin(), routes.Windows().end()),
              c.expected);
    // A new WindowRoutes starts at zero changes and stays there when all is taken back as it was.
    // With 40001, 40002, 40001 kept, the older 40001 goes, the result is 40002, 40001, and that
    // counts as a change.
    EXPECT_EQ(routes.Changes() != 0, c.rewritten);
    // The windows taken back hear every notice.
    holders.unknown.clear();
    std::vector<std::uint16_t> ports;
    for (const KeptWindow& w : c.expected) {
        ports.push_back(w.port);
    }
    // Compared as a list, so the notices must also go out in the order of the windows.
    EXPECT_EQ(routes.Ports(STATUS_PORT), ports);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptWindowsRestored, testing::ValuesIn(kRestores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeptWindowsTest, TheLimitsOfAnnouncementsHoldForWindowsTakenBack) {
    TableHolders holders;
    std::vector<KeptWindow> kept;
    // One account's many windows, then many accounts' four each.
    for (std::uint16_t port = 41000; port < 41010; ++port) {
        kept.push_back({port, kMallory});
    }
    for (std::uint16_t port = 42000; port < 42000 + 2 * WindowRoutes::kMost; ++port) {
        // Four ports in a row share an account: 42000 to 42003 belong to 5000, 42004 to 42007 to
        // 5001. Spread like this, the windows run into the limit for all accounts together.
        kept.push_back({port, static_cast<uid_t>(5000 + (port - 42000) / 4)});
    }
    // Each kept window is held by its own account, so whatever is missing afterwards was cut by a
    // limit.
    for (const KeptWindow& w : kept) {
        holders.held[w.port] = w.uid;
    }
    WindowRoutes one(
        holders, [](uid_t) { return true; }, true);
    // The first ten are kMallory's ports 41000 to 41009. The newest survive: if the limit were 4,
    // the front would be 41010 - 4 = 41006.
    EXPECT_EQ(one.Restore(std::span(kept).first(10)), WindowRoutes::kPerAccount);
    EXPECT_EQ(one.Windows().front().port, 41010 - WindowRoutes::kPerAccount);
    WindowRoutes all(
        holders, [](uid_t) { return true; }, true);
    EXPECT_EQ(all.Restore(kept), WindowRoutes::kMost);
    // The last port put into `kept` must be the last one taken back: past the overall limit it is
    // again the older windows that give way.
    EXPECT_EQ(all.Windows().back().port, 42000 + 2 * WindowRoutes::kMost - 1);
}

// A run announces, writes; the next run reads and takes them back: the
// same windows in the same order hear the same notices.
TEST(KeptWindowsTest, ARestartedRunReachesTheWindowsOfTheEarlierOne) {
    pwtest::TempDir dir;
    TableHolders holders;
    holders.held = {{40001, kAlice}, {40002, kBob}, {40003, kBob}};
    std::vector<std::uint16_t> heard;
    {
        // Lives in a block of its own so that the first run is gone before the second begins. Only
        // the file and the ports still held in `holders` carry over.
        WindowRoutes routes(
            holders, [](uid_t) { return true; }, true);
        routes.Announce(40001, kAlice);
        routes.Announce(40002, kBob);
        routes.Announce(40003, kBob);
        heard = routes.Ports(STATUS_PORT);
        const std::vector<KeptWindow> windows(routes.Windows().begin(), routes.Windows().end());
        ASSERT_TRUE(KeptWindowsFile(dir.str()).Write(windows));
    }
    WindowRoutes again(
        holders, [](uid_t) { return true; }, true);
    EXPECT_EQ(again.Restore(KeptWindowsFile(dir.str()).Read(WindowRoutes::kMost)), 3u);
    EXPECT_EQ(again.Changes(), 0u) << "taken back as written: nothing to write again";
    EXPECT_EQ(again.Ports(STATUS_PORT), heard);
}

// The set is written only when it changes: an announcement of the newest
// window again changes nothing; any other, or a window forgotten, does.
TEST(KeptWindowsTest, TheRoutesCountOnlyRealChanges) {
    TableHolders holders;
    holders.held = {{40001, kAlice}, {40002, kBob}};
    WindowRoutes routes(
        holders, [](uid_t) { return true; }, true);
    routes.Announce(40001, kAlice);
    // The tests compare the counter with an earlier value and not with fixed numbers, so a change
    // may raise it by more than one.
    std::uint64_t changes = routes.Changes();
    EXPECT_GT(changes, 0u);
    routes.Announce(40001, kAlice);
    EXPECT_EQ(routes.Changes(), changes);
    routes.Announce(40002, kBob);
    EXPECT_GT(routes.Changes(), changes);
    changes = routes.Changes();
    // Ports asks again who holds each port and can forget windows on the way, so even this call
    // could raise the counter. With both still held it must not.
    routes.Ports(STATUS_PORT);
    EXPECT_EQ(routes.Changes(), changes) << "both still there";
    // An older window announced again moves to the newest end: 40001, 40002 becomes 40002, 40001.
    routes.Announce(40001, kAlice);
    EXPECT_GT(routes.Changes(), changes) << "the order changed";
    changes = routes.Changes();
    // Nothing tells the routes that the port was given up; the next Ports call finds out and drops
    // the window.
    holders.held.erase(40002);
    routes.Ports(STATUS_PORT);
    EXPECT_GT(routes.Changes(), changes) << "one forgotten";
}

// The service asked its windows to close: none is kept, none hears more until
// it announces itself again.
TEST(KeptWindowsTest, WindowsAskedToCloseAreForgotten) {
    TableHolders holders;
    holders.held = {{40001, kAlice}, {40002, kBob}};
    WindowRoutes routes(
        holders, [](uid_t) { return true; }, true);
    routes.ForgetWindows();
    EXPECT_EQ(routes.Changes(), 0u) << "nothing to forget";
    routes.Announce(40001, kAlice);
    routes.Announce(40002, kBob);
    const std::uint64_t changes = routes.Changes();
    routes.ForgetWindows();
    EXPECT_GT(routes.Changes(), changes);
    EXPECT_TRUE(routes.Windows().empty());
    EXPECT_TRUE(routes.Ports(STATUS_PORT).empty());
    // Both ports were held all along, yet only the one announced again hears notices. Holding a
    // port does not bring a forgotten window back.
    routes.Announce(40002, kBob);
    EXPECT_EQ(routes.Ports(STATUS_PORT), std::vector<std::uint16_t>{40002});
}

}  // namespace
