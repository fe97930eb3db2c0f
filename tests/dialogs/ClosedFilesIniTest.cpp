#include "dialogs/ClosedFilesIni.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/AccountSocket.h"
#include "tests/support/TempDir.h"

namespace {

using Lines = std::vector<std::string>;

class ClosedFilesIni : public testing::Test {
protected:
    std::string Write(const std::string& text) {
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
        return Path();
    }
    std::string Path() const { return (m_dir.path() / "CLOSEAPP.INI").string(); }

    pwtest::TempDir m_dir;
};

TEST_F(ClosedFilesIni, NoApplicationsWithoutCountMainSectionOrFile) {
    // Nothing has been written yet, so these two calls meet a path without a file.
    EXPECT_EQ(ReadClosedApplications(Path()), Lines{});
    EXPECT_EQ(ReadSavedFiles(Path(), 0), Lines{});
    EXPECT_EQ(ReadClosedApplications(Write("[Main]\nAppNumber=0\nApp0=Editor\n")), Lines{});
    EXPECT_EQ(ReadClosedApplications(Write("[Other]\nAppNumber=2\nApp0=Editor\n")), Lines{});
    EXPECT_EQ(ReadClosedApplications(Write("[Main]\nAppNumber=-4\nApp0=Editor\n")), Lines{});
}

// The index picks a name from Main and the name picks the section. Index 2 gives Mail, whose count
// of 3 with File1 alone yields a blank, the draft and a blank. Indexes 3 and -1 lie outside the
// list and give no files instead of an error.
TEST_F(ClosedFilesIni, MissingKeysGiveEmptyLinesInTheirPlace) {
    const std::string path = Write(
        "[Main]\nAppNumber=3\nApp0=Editor\nApp2=Mail\n"
        "[Editor]\nFileNumber=2\nFile0=/home/u/letter.txt\nFile1=/home/u/notes.txt\n"
        "[Mail]\nFileNumber=3\nFile1=/home/u/draft.eml\n");
    EXPECT_EQ(ReadClosedApplications(path), (Lines{"Editor", "", "Mail"}));
    EXPECT_EQ(ReadSavedFiles(path, 0), (Lines{"/home/u/letter.txt", "/home/u/notes.txt"}));
    EXPECT_EQ(ReadSavedFiles(path, 1), Lines{});  // the section with the empty name
    EXPECT_EQ(ReadSavedFiles(path, 2), (Lines{"", "/home/u/draft.eml", ""}));
    EXPECT_EQ(ReadSavedFiles(path, 3), Lines{});
    EXPECT_EQ(ReadSavedFiles(path, -1), Lines{});
}

TEST_F(ClosedFilesIni, ApplicationsWithOneNameShareTheirSection) {
    const std::string path =
        Write("[MAIN]\nappnumber=2\nAPP0=Editor\napp1=EDITOR\n[editor]\nFileNumber=1\nFile0=/a\n");
    EXPECT_EQ(ReadSavedFiles(path, 0), Lines{"/a"});
    EXPECT_EQ(ReadSavedFiles(path, 1), Lines{"/a"});
}

TEST_F(ClosedFilesIni, LongPathsAreCutTo255) {
    const std::string longPath = "/" + std::string(299, 'x');
    const std::string path =
        Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=1\nFile0=" + longPath + "\n");
    EXPECT_EQ(ReadSavedFiles(path, 0), Lines{longPath.substr(0, 255)});
}

TEST_F(ClosedFilesIni, HugeCountsStopAtTheListLimit) {
    const std::string path = Write(
        "[Main]\nAppNumber=2147483647\nApp0=Editor\nApp1=Mail\n"
        "[Editor]\nFileNumber=2147483647\nFile0=/a\nFile1=/b\n");
    const Lines apps = ReadClosedApplications(path);
    // An assertion, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(apps.size(), static_cast<std::size_t>(kMaxListLines));
    EXPECT_EQ(apps[0], "Editor");
    EXPECT_EQ(apps[1], "Mail");
    EXPECT_EQ(apps[2], "");
    const Lines files = ReadSavedFiles(path, 0);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(kMaxListLines));
    EXPECT_EQ(files[1], "/b");
    EXPECT_EQ(files.back(), "");
}

TEST_F(ClosedFilesIni, ChangesToTheFileShowAtTheNextReading) {
    const std::string path =
        Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=1\nFile0=/old\n");
    EXPECT_EQ(ReadSavedFiles(path, 0), Lines{"/old"});
    // Same path, new content: the second call must not return anything remembered from the first.
    Write("[Main]\nAppNumber=1\nApp0=Editor\n[Editor]\nFileNumber=2\nFile0=/new\nFile1=/more\n");
    EXPECT_EQ(ReadSavedFiles(path, 0), (Lines{"/new", "/more"}));
}

TEST_F(ClosedFilesIni, ThePathIsInTheDataDirectory) {
    pwtest::ScopedEnv home("PYLONWATCH_HOME", m_dir.str());
    EXPECT_EQ(ClosedFilesIniPath(), m_dir.str() + "/CLOSEAPP.INI");
}

TEST_F(ClosedFilesIni, TheSystemServicesFileWhenPylonwatchOrRootHoldsThePort) {
    pwtest::TempDir system;
    pwtest::ScopedEnv home("PYLONWATCH_HOME", m_dir.str());
    pwtest::ScopedEnv state("PYLONWATCH_SYSTEM_STATE_DIR", system.str());
    const std::string own = m_dir.str() + "/CLOSEAPP.INI";
    EXPECT_EQ(ClosedFilesIniPathFor(std::nullopt), own);
    EXPECT_EQ(ClosedFilesIniPathFor(geteuid()), own);
    // Only the service's own account is the system service; another system
    // account (www-data) is not believed.
    const std::optional<AccountSocket::Ids> service = AccountSocket::ServiceAccount();
    if (service) {
        EXPECT_EQ(ClosedFilesIniPathFor(service->uid), system.str() + "/CLOSEAPP.INI");
    }
    EXPECT_EQ(ClosedFilesIniPathFor(33), own);
    EXPECT_EQ(ClosedFilesIniPathFor(0), geteuid() == 0 ? own : system.str() + "/CLOSEAPP.INI");
    // Another user's service: the window believes none of it.
    EXPECT_EQ(ClosedFilesIniPathFor(60001), own);
}

}  // namespace
