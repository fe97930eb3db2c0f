// Saving the export text to a real file: the bytes, the replacement of an
// old file, and failures that leave nothing half-written behind.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/ExportFile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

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
    void TearDown() override { EXPECT_EQ(fs::current_path(), m_cwd); }

    pwtest::TempDir m_dir;
    fs::path m_cwd;
};

TEST_F(ExportFileSave, WritesExactlyTheTextAndNothingElse) {
    const std::string text = "   Time\r\nrow\r\n";
    const fs::path path = m_dir.path() / "log.txt";
    const mode_t old = umask(022);
    const ExportFileResult result = SaveExportFile(path, text);
    umask(old);
    ASSERT_TRUE(result) << static_cast<int>(result.error) << " errno " << result.errnum;
    EXPECT_EQ(ReadFile(path), text);
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

TEST_F(ExportFileSave, ReplacesAnExistingFileWhole) {
    const fs::path path = m_dir.path() / "log.txt";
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

struct CreateFailure {
    const char* name;
    // Returns the path to save to, or "" when the case cannot be set up here.
    fs::path (*prepare)(const fs::path& dir);
};

fs::path ParentIsAFile(const fs::path& dir) {
    WriteFile(dir / "plain", "x");
    return dir / "plain" / "log.txt";
}

fs::path ReadOnlyFolder(const fs::path& dir) {
    const fs::path folder = dir / "locked";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    // Root writes into a read-only folder all the same.
    if (access(folder.c_str(), W_OK) == 0) {
        return {};
    }
    return folder / "log.txt";
}

fs::path KernelFolder(const fs::path&) {
    return "/proc/log.txt";
}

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
    const auto before = Entries(path.parent_path().parent_path());
    const ExportFileResult result = SaveExportFile(path, "text");
    EXPECT_EQ(result.error, ExportFileError::Create);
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
    small.rlim_cur = 64;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ExportFileResult result = SaveExportFile(path, std::string(4096, 'n'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.error, ExportFileError::Write);
    EXPECT_EQ(result.errnum, EFBIG);
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(Entries(m_dir.path()), std::set<std::string>{"log.txt"});
}

}  // namespace
