// Saving the export text to a real file: the bytes, the replacement of an
// old file, and failures that leave nothing half-written behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/ExportFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged. A file that cannot be opened also gives "", so an empty result does
// not prove that the file exists.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file or empties an old one. The temporary stream is closed at the end of the
// statement, so the bytes are in the file before the caller goes on.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Lists names in this one folder without descending, so subfolders need a call of their own. The
// set removes the dependence on directory order, and any leftover temporary file shows up as an
// extra name.
std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class ExportFileSave : public testing::Test {
protected:
    void SetUp() override { m_cwd = fs::current_path(); }
    // The working directory belongs to the whole process, so a save that changed it would disturb
    // later tests. This check runs after each test of the fixture.
    void TearDown() override { EXPECT_EQ(fs::current_path(), m_cwd); }

    pwtest::TempDir m_dir;
    fs::path m_cwd;
};

TEST_F(ExportFileSave, WritesExactlyTheTextAndNothingElse) {
    const std::string text = "   Time\r\nrow\r\n";
    const fs::path path = m_dir.path() / "log.txt";
    // A fixed mask makes the rights predictable: 0666 without 022 is 0644, the value expected at
    // the end.
    const mode_t old = umask(022);
    const ExportFileResult result = SaveExportFile(path, text);
    // Put back before the first ASSERT, which would leave the function and keep the changed mask
    // for the tests that follow.
    umask(old);
    ASSERT_TRUE(result) << static_cast<int>(result.error) << " errno " << result.errnum;
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ExportFileSave, ReplacesAnExistingFileWhole) {
    const fs::path path = m_dir.path() / "log.txt";
    // Much longer than the new text, so that a save which only wrote over the beginning would
    // leave a visible tail.
    WriteFile(path, std::string(1000, 'o'));
    ASSERT_TRUE(SaveExportFile(path, "new\r\n"));
    EXPECT_EQ(ReadFile(path), "new\r\n");
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
}

TEST_F(ExportFileSave, EmptyTextGivesAnEmptyFile) {
    const fs::path path = m_dir.path() / "empty.txt";
    ASSERT_TRUE(SaveExportFile(path, ""));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(ExportFileSave, KeepsTheRightsOfTheFileItReplaces) {
    const mode_t old = umask(022);
    // The rights 0600, 0640 and 0760 all differ from the 0644 a new file would get. The last also
    // has group write, which the mask 022 would strip to 0740, so it only survives if the rights
    // are set independently of the mask.
    for (const fs::perms rights :
         {fs::perms::owner_read | fs::perms::owner_write,
          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
          fs::perms::owner_all | fs::perms::group_read | fs::perms::group_write}) {
        const fs::path path = m_dir.path() / "log.txt";
        WriteFile(path, "old");
        fs::permissions(path, rights);
        // EXPECT and not ASSERT, so that a failure still reaches the umask call after the loop.
        EXPECT_TRUE(SaveExportFile(path, "new"));
        EXPECT_EQ(ReadFile(path), "new");
        EXPECT_EQ(fs::status(path).permissions(), rights) << static_cast<int>(rights);
    }
    umask(old);
}

// Saving to a symbolic link writes the file it names, in that file's folder,
// and leaves the link as it was.
struct LinkCase {
    const char* name;
    // Link names are relative to the test folder, but a target is relative to the folder that
    // holds its link: "../real.txt" in other/log.txt means real.txt in the test folder. The save
    // goes through the first entry.
    std::vector<std::pair<const char*, const char*>> links;  // link, its target
    const char* saved;                                       // what is written
    // Whether the target is created beforehand. If so, its rights and both folder listings must be
    // the same after the save.
    bool savedExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

const LinkCase kLinkCases[] = {
    {"InTheSameFolder", {{"log.txt", "real.txt"}}, "real.txt", true},
    {"IntoAnotherFolder", {{"log.txt", "other/real.txt"}}, "other/real.txt", true},
    {"UpAndAcross", {{"other/log.txt", "../real.txt"}}, "real.txt", true},
    {"ThroughAChain",
     {{"log.txt", "hop.txt"}, {"hop.txt", "other/real.txt"}},
     "other/real.txt",
     true},
    {"ToAFileNotThereYet", {{"log.txt", "other/new.txt"}}, "other/new.txt", false},
};

class ExportFileLink : public testing::TestWithParam<LinkCase> {};

TEST_P(ExportFileLink, WritesTheLinksTargetAndKeepsTheLink) {
    pwtest::TempDir dir;
    const fs::path root = dir.path();
    // Has to come first, since files and links are created inside it.
    fs::create_directory(root / "other");
    const fs::path saved = root / GetParam().saved;
    if (GetParam().savedExists) {
        WriteFile(saved, "old contents");
        fs::permissions(saved, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& [link, target] : GetParam().links) {
        // The system stores the target as plain text without looking it up, so a link to a file
        // that does not exist yet can be made as well.
        fs::create_symlink(target, root / link);
    }
    // Taken after the links are in place, so the later comparison shows both lost links and
    // leftover files in either folder.
    const auto before = std::make_pair(Entries(root), Entries(root / "other"));

    ASSERT_TRUE(SaveExportFile(root / GetParam().links.front().first, "new\r\n"));
    EXPECT_EQ(ReadFile(saved), "new\r\n");
    for (const auto& [link, target] : GetParam().links) {
        ASSERT_TRUE(fs::is_symlink(root / link)) << link;
        // Compares the stored text of the link, so a relative target rewritten as an absolute one
        // would fail too.
        EXPECT_EQ(fs::read_symlink(root / link), target);
    }
    if (GetParam().savedExists) {
        EXPECT_EQ(fs::status(saved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::make_pair(Entries(root), Entries(root / "other")), before);
    } else {
        EXPECT_EQ(Entries(root / "other"), std::set<std::string>{"new.txt"});
    }
}

INSTANTIATE_TEST_SUITE_P(Links, ExportFileLink, testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportFileSave, ALoopOfLinksIsReportedAndChangesNothing) {
    fs::create_symlink("b.txt", m_dir.path() / "a.txt");
    fs::create_symlink("a.txt", m_dir.path() / "b.txt");
    const ExportFileResult result = SaveExportFile(m_dir.path() / "a.txt", "text");
    EXPECT_EQ(result.error, ExportFileError::Create);
    // The two links point at each other, so following them never reaches a file. ELOOP is the
    // system's own error for this.
    EXPECT_EQ(result.errnum, ELOOP);
    EXPECT_EQ(Entries(m_dir.path()), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(fs::read_symlink(m_dir.path() / "a.txt"), "b.txt");
}

// In a shared folder such as /tmp, a link that another user planted is not
// followed, as the kernel would not follow it either.
TEST_F(ExportFileSave, AStrangersLinkInASharedFolderIsNotFollowed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a link to another user takes root";
    }
    const fs::path shared = m_dir.path() / "shared";
    fs::create_directory(shared);
    // World-writable with the sticky bit, 1777, is the mode of /tmp; on Linux the protection of
    // links applies to such folders.
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    WriteFile(shared / "precious", "keep");
    fs::create_symlink("precious", shared / "log.txt");
    // lchown changes the link itself, where chown would follow it and change "precious". The new
    // owner only has to differ from root, who owns the folder and runs the test.
    ASSERT_EQ(lchown((shared / "log.txt").c_str(), 65534, 65534), 0);

    const ExportFileResult result = SaveExportFile(shared / "log.txt", "text");
    EXPECT_EQ(result.error, ExportFileError::Create);
    EXPECT_EQ(result.errnum, EACCES);
    EXPECT_EQ(ReadFile(shared / "precious"), "keep");
    EXPECT_TRUE(fs::is_symlink(shared / "log.txt"));
    EXPECT_EQ(Entries(shared), (std::set<std::string>{"log.txt", "precious"}));

    // The folder owner's own link is followed.
    ASSERT_EQ(lchown((shared / "log.txt").c_str(), geteuid(), getegid()), 0);
    // With the owner restored, the same save goes through the link and changes "precious".
    EXPECT_TRUE(SaveExportFile(shared / "log.txt", "text"));
    EXPECT_EQ(ReadFile(shared / "precious"), "text");
}

struct CreateFailure {
    const char* name;
    // Returns the path to save to, or "" when the case cannot be set up here.
    fs::path (*prepare)(const fs::path& dir);
};

// A regular file stands where a folder is needed, so nothing can be created beneath it.
fs::path ParentIsAFile(const fs::path& dir) {
    WriteFile(dir / "plain", "x");
    return dir / "plain" / "log.txt";
}

fs::path ReadOnlyFolder(const fs::path& dir) {
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    // Mode 0500 lets the owner list and enter the folder but not create files in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a read-only folder all the same.
    if (access(folder.c_str(), W_OK) == 0) {
        // The empty path makes the calling test skip.
        return {};
    }
    return folder / "log.txt";
}

// Does not use the temporary folder: /proc refuses new files even to root.
fs::path KernelFolder(const fs::path&) {
    return "/proc/log.txt";
}

// The folder is deliberately not created, and the save must not create it either.
fs::path MissingFolder(const fs::path& dir) {
    return dir / "gone" / "log.txt";
}

const CreateFailure kCreateFailures[] = {
    {"ParentIsAFile", ParentIsAFile},
    {"ReadOnlyFolder", ReadOnlyFolder},
    {"KernelFolder", KernelFolder},
    {"MissingFolder", MissingFolder},
};

class ExportFileCreateFailure : public testing::TestWithParam<CreateFailure> {};

TEST_P(ExportFileCreateFailure, IsReportedAndCreatesNothing) {
    pwtest::TempDir dir;
    const fs::path cwd = fs::current_path();
    const fs::path path = GetParam().prepare(dir.path());
    if (path.empty()) {
        GTEST_SKIP() << "this user can write anywhere";
    }
    // Lists the grandparent because the parent may be missing or a plain file, which
    // directory_iterator would answer with an exception. For /proc/log.txt this is the root
    // folder, for the other cases the temporary one.
    const auto before = Entries(path.parent_path().parent_path());
    const ExportFileResult result = SaveExportFile(path, "text");
    EXPECT_EQ(result.error, ExportFileError::Create);
    // The error number differs from case to case, so only its presence is checked.
    EXPECT_NE(result.errnum, 0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Entries(path.parent_path().parent_path()), before);
    EXPECT_EQ(fs::current_path(), cwd);
}

INSTANTIATE_TEST_SUITE_P(Folders, ExportFileCreateFailure, testing::ValuesIn(kCreateFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportFileSave, ANameTakenByAFolderIsReportedAndLeavesNoTemporaryFile) {
    const fs::path path = m_dir.path() / "log.txt";
    fs::create_directory(path);
    WriteFile(path / "inside", "kept");
    const ExportFileResult result = SaveExportFile(path, "text");
    // Replace instead of Create: the folder accepts new files, and the save fails only when it has
    // to take over the name.
    EXPECT_EQ(result.error, ExportFileError::Replace);
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
    EXPECT_EQ(ReadFile(path / "inside"), "kept");
}

// A file size limit makes the write fail half way, as a full disk would.
TEST_F(ExportFileSave, AFailedWriteKeepsTheOldFileAndLeavesNoPartialOne) {
    const fs::path path = m_dir.path() / "log.txt";
    WriteFile(path, "old contents");
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Lowers only the soft limit. The hard limit stays, so a process without privileges can raise
    // the soft one again.
    small.rlim_cur = 64;
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond 64 bytes fail with
    // EFBIG, so this has to happen before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportFileResult result = SaveExportFile(path, std::string(4096, 'n'));
    // The limit holds for every file the process writes, so it is lifted before the checks, whose
    // output may go to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.error, ExportFileError::Write);
    EXPECT_EQ(result.errnum, EFBIG);
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
}

}  // namespace
