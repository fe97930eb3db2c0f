#include "dialogs/ProgramFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

enum class Make { Nothing, File, Folder, Fifo, LinkToFile, DanglingLink };

struct ProgramCase {
    const char* name;
    Make make;
    int mode;  // of the file made (for a link: of the file it points to)
    ProgramFileCheck expected;
};

// clang-format off
const ProgramCase kPrograms[] = {
    {"ExecutableByAll",      Make::File,         0755, ProgramFileCheck::Ok},
    {"ExecutableByOwner",    Make::File,         0700, ProgramFileCheck::Ok},
    // The service's account may be in the group, or another one entirely.
    {"ExecutableByGroup",    Make::File,         0610, ProgramFileCheck::Ok},
    {"ExecutableByOthers",   Make::File,         0601, ProgramFileCheck::Ok},
    {"PlainFile",            Make::File,         0644, ProgramFileCheck::NotExecutable},
    {"LinkToAProgram",       Make::LinkToFile,   0755, ProgramFileCheck::Ok},
    {"LinkToAPlainFile",     Make::LinkToFile,   0644, ProgramFileCheck::NotExecutable},
    {"Folder",               Make::Folder,       0755, ProgramFileCheck::NotAFile},
    {"Fifo",                 Make::Fifo,         0755, ProgramFileCheck::NotAFile},
    {"DanglingLink",         Make::DanglingLink, 0,    ProgramFileCheck::Missing},
    {"Missing",              Make::Nothing,      0,    ProgramFileCheck::Missing},
};
// clang-format on

class ProgramFile : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramFile, OnlyAnExecutableRegularFileCanRun) {
    const pwtest::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path chosen = dir.path() / "chosen";
    const ProgramCase& c = GetParam();
    const auto makeFile = [&](const fs::path& path) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, static_cast<fs::perms>(c.mode));
    };
    switch (c.make) {
        case Make::Nothing:
            break;
        case Make::File:
            makeFile(chosen);
            break;
        case Make::Folder:
            fs::create_directory(chosen);
            break;
        case Make::Fifo:
            ASSERT_EQ(::mkfifo(chosen.c_str(), static_cast<mode_t>(c.mode)), 0);
            break;
        case Make::LinkToFile:
            makeFile(target);
            fs::create_symlink(target, chosen);
            break;
        case Make::DanglingLink:
            fs::create_symlink(target, chosen);
            break;
    }
    EXPECT_EQ(CheckProgramFile(chosen.string()), c.expected);
    const std::string message = ProgramFileMessage(CheckProgramFile(chosen.string()), chosen);
    EXPECT_EQ(message.empty(), c.expected == ProgramFileCheck::Ok);
    if (!message.empty()) {
        EXPECT_NE(message.find(chosen.string()), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramFile, testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramFileCheck, EmptyPathIsMissing) {
    EXPECT_EQ(CheckProgramFile(""), ProgramFileCheck::Missing);
}

}  // namespace
