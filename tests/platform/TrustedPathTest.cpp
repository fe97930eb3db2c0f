// Whether another account can have decided what a path names: real folders,
// links, owners and modes below a fresh folder of the test's own.
#include "platform/TrustedPath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Another account's id for folders and links that must not be ours.
constexpr uid_t kOtherUser = 65534;

// The folder must already exist. The fixed 0644 keeps the file's own mode from depending on the
// umask, so a case turns on its folders and links.
fs::path File(const fs::path& top) {
    // The stream is a temporary that closes at the end of this statement, so the file exists with
    // its content before its mode is set.
    std::ofstream(top / "file") << "nut = ups1@127.0.0.1\n";
    ::chmod((top / "file").c_str(), 0644);
    return top / "file";
}

// Creates one level only, so the parent must exist. The separate chmod makes group and world write
// bits survive the umask.
fs::path Folder(const fs::path& path, mode_t mode) {
    fs::create_directory(path);
    ::chmod(path.c_str(), mode);
    return path;
}

// Missing is kept apart from Refused because both return a negative descriptor and only errno
// tells them apart.
enum class Verdict { Opens, Refused, Missing };

struct OpenCase {
    const char* name;
    // Builds the layout below a fresh folder and returns the path to open.
    std::function<std::string(const fs::path& top)> make;
    Verdict verdict;
    const char* reasonHas;
    // Defaults to false, so just the rows that change owners or need a folder of root's have to
    // set it.
    bool needsRoot = false;
};

class OpenTrusted : public testing::TestWithParam<OpenCase> {};

TEST_P(OpenTrusted, OpensOnlyWhatNoOtherAccountCanHaveChosen) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder or link to another user needs root";
    }
    pwtest::TempDir dir;
    const fs::path top = Folder(dir.path() / "top", 0755);
    const std::string path = GetParam().make(top);
    std::string error;
    const int fd = OpenTrustedFile(path, ::geteuid(), error);
    // Saved at once, since the close and the assertions below may overwrite errno.
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    switch (GetParam().verdict) {
        case Verdict::Opens:
            EXPECT_GE(fd, 0) << error;
            break;
        case Verdict::Refused:
            EXPECT_LT(fd, 0);
            // A refusal must not look like an absent file to a caller that tests for ENOENT.
            EXPECT_NE(err, ENOENT) << error;
            break;
        case Verdict::Missing:
            EXPECT_LT(fd, 0);
            EXPECT_EQ(err, ENOENT) << error;
            break;
    }
    EXPECT_NE(error.find(GetParam().reasonHas), std::string::npos) << error;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Layouts, OpenTrusted, testing::Values(
    OpenCase{"OwnFileInOwnFolder", [](const fs::path& t) { return File(t).string(); },
             Verdict::Opens, ""},
    OpenCase{"LinkToTheFileIsNotFollowed", [](const fs::path& t) {
        // Link and target both belong to the caller, yet the open is refused: a link as the last
        // component is not followed, whoever owns it.
        fs::create_symlink(File(t), t / "link"); return (t / "link").string(); },
             Verdict::Refused, "is a symbolic link"},
    OpenCase{"LinkToPasswdIsNotFollowed", [](const fs::path& t) {
        fs::create_symlink("/etc/passwd", t / "link"); return (t / "link").string(); },
             Verdict::Refused, "is a symbolic link"},
    OpenCase{"OwnFolderLinkIsFollowed", [](const fs::path& t) {
        // Here the link stands for a folder in the middle of the path. Such a link is followed
        // when its owner and the folders it leads through pass.
        const fs::path real = Folder(t / "real", 0755);
        File(real);
        fs::create_symlink(real, t / "alias");
        return (t / "alias" / "file").string(); },
             Verdict::Opens, ""},
    OpenCase{"GroupWritableFolder", [](const fs::path& t) {
        const fs::path sub = Folder(t / "sub", 0775);
        return File(sub).string(); },
             Verdict::Refused, "may be changed by other users (mode 0775)"},
    OpenCase{"FolderLinkLeadsThroughAnOpenFolder", [](const fs::path& t) {
        // The alias and the real folder are both fine by themselves. The 0777 folder between them
        // lets anyone swap "real" for something else, so the folders on a link's target path must
        // be checked as well.
        const fs::path open = Folder(t / "open", 0777);
        const fs::path real = Folder(open / "real", 0755);
        File(real);
        fs::create_symlink(real, t / "alias");
        return (t / "alias" / "file").string(); },
             Verdict::Refused, "the folder"},
    OpenCase{"MissingFileIsMissing", [](const fs::path& t) { return (t / "none").string(); },
             Verdict::Missing, "No such file"},
    // Nothing to read there, whoever may write the folder.
    OpenCase{"MissingInAnOpenFolderIsMissing", [](const fs::path& t) {
        // Absence wins over the folder's mode: the same 0777 that is refused elsewhere gives
        // ENOENT here.
        return (Folder(t / "open", 0777) / "none").string(); },
             Verdict::Missing, "No such file"},
    OpenCase{"ForeignFolder", [](const fs::path& t) {
        const fs::path sub = Folder(t / "theirs", 0755);
        const std::string path = File(sub).string();
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and
        // this lambda returns the path.
        EXPECT_EQ(::chown(sub.c_str(), kOtherUser, kOtherUser), 0);
        return path; },
             Verdict::Refused, "belongs to user 65534", true},
    OpenCase{"StickyFolderOfRoot", [](const fs::path& t) {
        // The sticky bit keeps users from renaming or deleting entries they don't own, so root's
        // 01777 folder is accepted where a plain 0777 is not.
        return File(Folder(t / "sticky", 01777)).string(); },
             Verdict::Opens, "", true},
    OpenCase{"ForeignFolderLinkInAStickyFolder", [](const fs::path& t) {
        const fs::path sticky = Folder(t / "sticky", 01777);
        const fs::path real = Folder(t / "real", 0755);
        File(real);
        fs::create_symlink(real, sticky / "alias");
        // lchown changes the link itself and leaves "real" with its owner, so the foreign link is
        // the only thing left to object to.
        EXPECT_EQ(::lchown((sticky / "alias").c_str(), kOtherUser, kOtherUser), 0);
        return (sticky / "alias" / "file").string(); },
             Verdict::Refused, "the link", true},
    OpenCase{"RelativePath", [](const fs::path&) { return std::string("top/file"); },
             Verdict::Refused, "not a full path"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(WalkTrustedPath, ResolvesEveryLinkOfThePathAsNamed) {
    pwtest::TempDir dir;
    const fs::path top = Folder(dir.path() / "top", 0755);
    const fs::path real = Folder(top / "real", 0755);
    File(real);
    // Relative targets count from the folder holding the link. The walk goes from alias to
    // top/real, drops ".", then follows back to top/alias/file and through alias again to
    // top/real/file. Meeting alias twice must not be taken for a loop.
    fs::create_symlink("real", top / "alias");
    fs::create_symlink("../alias/file", real / "back");
    const TrustedPath walk =
        WalkTrustedPath((top / "alias" / "." / "back").string(), ::geteuid(), true);
    EXPECT_TRUE(walk.trusted) << walk.reason;
    // Compared with the canonical path because the temporary folder's own path may contain links.
    EXPECT_EQ(walk.resolved, fs::canonical(real / "file").string());
}

}  // namespace
