// pylonwatchd.conf: lines become the command line's options, so every long
// option is a key without a table of its own; the command line wins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "service/config/ConfigFile.h"
#include "service/config/DaemonCommandLine.h"
#include "tests/support/TempDir.h"

namespace {

// One file text that must be accepted. The check is a plain function pointer, so the lambdas below
// can capture nothing. It sees the options as Read leaves them, before FinishDaemonOptions: that
// is why a row may set nut-primary without any login.
struct GoodCase {
    const char* name;
    const char* text;
    // What the options read from it must hold.
    bool (*holds)(const DaemonOptions&);
};

// clang-format off
const GoodCase kGood[] = {
    {"ValueOption",        "nut = ups1@192.0.2.7:3494\n",
     [](const DaemonOptions& o) { return o.nut.target == "ups1@192.0.2.7:3494" && o.nut.given; }},
    {"NoBlanksAroundEquals", "scenario=/x/plan\n",
     [](const DaemonOptions& o) { return o.scenarioPath == "/x/plan"; }},
    {"ValueKeepsInnerBlanks", "shutdown-command =  systemctl poweroff  \n",
     [](const DaemonOptions& o) { return o.shutdownCommand == "systemctl poweroff"; }},
    {"FlagYes",            "dry-run = yes\n",   [](const DaemonOptions& o) { return o.dryRun; }},
    {"FlagTrue",           "verbose = true\n",  [](const DaemonOptions& o) { return o.verbose; }},
    {"FlagNoLeavesItOff",  "dry-run = no\nverbose = false\n",
     [](const DaemonOptions& o) { return !o.dryRun && !o.verbose; }},
    {"RepeatedKeyAddsUp",  "scan-net = 10.1.0.0/24\nscan-net = 10.2.0.0/24\n",
     [](const DaemonOptions& o) { return o.nut.scanNets.size() == 2; }},
    {"CommentsAndBlankLines", "# nut = x@y\n\n   # indented comment\n\t\n",
     [](const DaemonOptions& o) { return !o.nut.given && !o.dryRun; }},
    {"CarriageReturns",    "nut-poll = 5\r\n",
     [](const DaemonOptions& o) { return o.nut.poll == std::chrono::seconds(5); }},
    {"LastLineWithoutNewline", "verbose = yes",
     [](const DaemonOptions& o) { return o.verbose; }},
    {"ThePrimaryRole",     "nut-primary = yes\nnut-host-sync = 30\n",
     [](const DaemonOptions& o) {
         return o.nut.primary && o.nut.hostSync == std::chrono::seconds(30); }},
    {"NoPrimaryByDefault", "nut-primary = no\n",
     [](const DaemonOptions& o) {
         return !o.nut.primary && o.nut.hostSync == std::chrono::seconds(15); }},
    {"ShutdownTime",       "shutdown-time = 90\n",
     [](const DaemonOptions& o) { return o.shutdownTime == std::chrono::seconds(90); }},
    {"ShutdownTimeByDefault", "verbose = no\n",
     [](const DaemonOptions& o) { return o.shutdownTime == std::chrono::seconds(60); }},
};

struct BadCase {
    const char* name;
    const char* text;
    const char* error;  // the message must hold it
};

const BadCase kBad[] = {
    {"UnknownKeyWithItsLine", "# first\nverbose = yes\nlow-batery = 20\n",
     "pylonwatchd.conf:3: unknown key 'low-batery'"},
    {"KeyWithDashes",        "--nut = ups@host\n",       "pylonwatchd.conf:1: unknown key '--nut'"},
    {"NoEquals",             "dry-run\n",                "pylonwatchd.conf:1: expected 'key = value'"},
    {"EmptyKey",             "= 5\n",                    "pylonwatchd.conf:1: expected 'key = value'"},
    {"BlankInsideKey",       "dry run = yes\n",          "pylonwatchd.conf:1: expected 'key = value'"},
    {"FlagWithOtherWord",    "\n\ndry-run = sometimes\n",
     "pylonwatchd.conf:3: 'dry-run' is true/yes or false/no, not 'sometimes'"},
    {"FlagWithoutValue",     "verbose =\n",              "pylonwatchd.conf:1: 'verbose' is true/yes"},
    {"BadValue",             "nut-poll = 60\n",          "pylonwatchd.conf:1: --nut-poll: seconds from 0.1 to 10"},
    {"BadShutdownTime",      "shutdown-time = -5\n",    "pylonwatchd.conf:1: --shutdown-time: seconds from 0 to 3600"},
    {"BadHostSync",          "nut-host-sync = 1h\n",    "pylonwatchd.conf:1: --nut-host-sync: seconds from 0 to 600"},
    {"EmptyValue",           "shutdown-command =\n",     "pylonwatchd.conf:1: --shutdown-command needs a command"},
    {"ActionHelp",           "help = yes\n",             "pylonwatchd.conf:1: 'help' is not a setting"},
    {"ActionCheckScenario",  "check-scenario = /x\n",    "pylonwatchd.conf:1: 'check-scenario' is not a setting"},
    {"ActionSystem",         "system = yes\n",           "pylonwatchd.conf:1: 'system' is not a setting"},
};
// clang-format on

bool Read(const std::string& text, DaemonCommandLine& line, std::string& error) {
    std::vector<ConfigEntry> entries;
    // The text comes from memory; the path is there for the messages. A text that does not parse
    // stops at the first call, so no entry of it reaches the options.
    return ParseConfigText(text, "/etc/pylonwatch/pylonwatchd.conf", entries, error) &&
           ApplyConfigEntries(entries, "/etc/pylonwatch/pylonwatchd.conf", line, error);
}

class ConfigGoodLines : public testing::TestWithParam<GoodCase> {};

TEST_P(ConfigGoodLines, BecomeTheirOptions) {
    DaemonCommandLine line;
    std::string error;
    ASSERT_TRUE(Read(GetParam().text, line, error)) << error;
    EXPECT_TRUE(GetParam().holds(line.options));
}

// Googletest builds each test's name from this string, so a row's name must be unique in its table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigGoodLines, testing::ValuesIn(kGood),
                         [](const auto& info) { return std::string(info.param.name); });

class ConfigBadLines : public testing::TestWithParam<BadCase> {};

TEST_P(ConfigBadLines, AreRefusedNamingTheLine) {
    DaemonCommandLine line;
    std::string error;
    EXPECT_FALSE(Read(GetParam().text, line, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigBadLines, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, TheCommandLineWinsOverTheFile) {
    DaemonCommandLine line;
    std::string error;
    // The file must be read first: both sources write into the same DaemonCommandLine, and the
    // arguments parsed second replace its scenario path.
    ASSERT_TRUE(
        Read("scenario = /from/file\nshutdown-command = from-file\ndry-run = yes\n", line, error))
        << error;
    ASSERT_TRUE(ParseDaemonArguments({"--scenario", "/from/command-line"}, line, error)) << error;
    // Only the scenario was named twice. The other two must survive the second parse, which shows
    // that parsing arguments does not reset options they leave out.
    EXPECT_EQ(line.options.scenarioPath, "/from/command-line");
    EXPECT_EQ(line.options.shutdownCommand, "from-file");
    EXPECT_TRUE(line.options.dryRun);
}

// The write bits for group and others decide between these rows: 0664 holds 020 and 0646 holds
// 002, while 0644 only adds reading and is accepted.
struct FileCase {
    const char* name;
    mode_t mode;
    bool accepted;
};

class ConfigFileRights : public testing::TestWithParam<FileCase> {};

// The file may name a program to run: only its owner may change it.
TEST_P(ConfigFileRights, OthersMayNotWriteIt) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/pylonwatchd.conf";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the rights change and the read.
    std::ofstream(path) << "dry-run = yes\n";
    // A creation mode would be cut by the umask; chmod sets exactly the bits of the row.
    ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);
    std::vector<ConfigEntry> entries;
    bool found = false;
    std::string error;
    EXPECT_EQ(ReadConfigFile(path, entries, found, error), GetParam().accepted) << error;
    // found tells that a file is there, not that it was accepted, so it must be true for the
    // refused modes too, while entries stays empty for them.
    EXPECT_TRUE(found);
    EXPECT_EQ(entries.size(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigFileRights,
                         testing::Values(FileCase{"Private", 0600, true},
                                         FileCase{"ReadableByAll", 0644, true},
                                         FileCase{"GroupWritable", 0664, false},
                                         FileCase{"WorldWritable", 0646, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where the file lies: no link is followed, and no folder above it may be
// another account's or open to others, or another account could have chosen
// what it says.
struct PlaceCase {
    const char* name;
    // Builds the layout below a fresh folder; returns the path to read.
    std::string (*make)(const std::string& top);
    bool accepted;
    const char* says;  // in the error when refused
    bool needsRoot = false;
};

// Writes a one-line file that passes by its own rights, so that a refusal must come from the
// folders or links around it. The folder has to exist already.
std::string WriteConf(const std::string& folder) {
    std::ofstream(folder + "/pylonwatchd.conf") << "dry-run = yes\n";
    ::chmod((folder + "/pylonwatchd.conf").c_str(), 0644);
    return folder + "/pylonwatchd.conf";
}

// mkdir applies the umask: under 022 a wanted 0777 would come out as 0755 and the row would no
// longer test an open folder. The chmod afterwards sets the exact mode.
std::string MakeFolder(const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
    return path;
}

// clang-format off
const PlaceCase kPlaces[] = {
    {"OwnFolders", [](const std::string& t) { return WriteConf(MakeFolder(t + "/etc", 0755)); },
     true, ""},
    {"LinkToPasswd", [](const std::string& t) {
         const std::string etc = MakeFolder(t + "/etc", 0755);
         ::symlink("/etc/passwd", (etc + "/pylonwatchd.conf").c_str());
         return etc + "/pylonwatchd.conf"; },
     false, "is a symbolic link"},
    {"LinkToAnOwnFile", [](const std::string& t) {
         const std::string etc = MakeFolder(t + "/etc", 0755);
         // The target would be accepted under its own path: an own file, 0644, in a 0755 folder.
         // The link as the last part of the path is thus the sole ground for refusal.
         const std::string real = WriteConf(MakeFolder(t + "/real", 0755));
         ::symlink(real.c_str(), (etc + "/pylonwatchd.conf").c_str());
         return etc + "/pylonwatchd.conf"; },
     false, "is a symbolic link"},
    {"GroupWritableFolder", [](const std::string& t) {
         return WriteConf(MakeFolder(t + "/etc", 0775)); },
     false, "may be changed by other users (mode 0775)"},
    {"WorldWritableFolderAbove", [](const std::string& t) {
         // The folder holding the file is 0755; the open one lies a level higher, so looking at
         // the direct parent alone would miss it.
         const std::string open = MakeFolder(t + "/open", 0777);
         return WriteConf(MakeFolder(open + "/etc", 0755)); },
     false, "may be changed by other users (mode 0777)"},
    {"AnotherAccountsFolder", [](const std::string& t) {
         const std::string etc = MakeFolder(t + "/etc", 0755);
         const std::string path = WriteConf(etc);
         // Only the folder changes hands; the file keeps its owner, so the error must come from
         // the folder. EXPECT is used because ASSERT needs a function returning void, and this
         // lambda returns a path.
         EXPECT_EQ(::chown(etc.c_str(), 65534, 65534), 0);
         return path; },
     false, "belongs to user 65534", true},
    {"AFolderLinkOfOwnFolders", [](const std::string& t) {
         // Here a folder in the path is the link, not the file itself. It is accepted, unlike a
         // link in the last place, with the real folder being an own one of mode 0755.
         const std::string real = MakeFolder(t + "/real", 0755);
         WriteConf(real);
         ::symlink(real.c_str(), (t + "/etc").c_str());
         return t + "/etc/pylonwatchd.conf"; },
     true, ""},
};
// clang-format on

class ConfigFilePlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(ConfigFilePlace, IsReadOnlyWhereNoOtherAccountCanHavePutIt) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    pwtest::TempDir dir;
    const std::string top = MakeFolder(dir.str() + "/top", 0755);
    const std::string path = GetParam().make(top);
    std::vector<ConfigEntry> entries;
    bool found = false;
    std::string error;
    EXPECT_EQ(ReadConfigFile(path, entries, found, error), GetParam().accepted) << error;
    EXPECT_TRUE(found);
    EXPECT_EQ(entries.size(), GetParam().accepted ? 1u : 0u);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    if (!GetParam().accepted) {
        EXPECT_NE(error.find("refused " + path), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigFilePlace, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFile, AMissingFileIsNoError) {
    pwtest::TempDir dir;
    std::vector<ConfigEntry> entries;
    // Starts as true so that the check below proves the call itself writes false.
    bool found = true;
    std::string error;
    EXPECT_TRUE(ReadConfigFile(dir.str() + "/pylonwatchd.conf", entries, found, error)) << error;
    EXPECT_FALSE(found);
    EXPECT_TRUE(entries.empty());
}

}  // namespace

namespace {

// The primary's role is claimed with a login: without one it would never be.
TEST(DaemonOptionsCheck, ThePrimaryNeedsALogin) {
    DaemonCommandLine line;
    std::string error;
    // Parsing alone takes --nut-primary without a login. The rule spans two options that may come
    // in any order or from different sources, so it can be judged only after all are read, which
    // FinishDaemonOptions does.
    ASSERT_TRUE(ParseDaemonArguments({"--nut", "ups1@192.0.2.7", "--nut-primary"}, line, error))
        << error;
    EXPECT_FALSE(FinishDaemonOptions(line.options, error));
    EXPECT_NE(error.find("--nut-primary needs --nut-user"), std::string::npos) << error;
}

}  // namespace
