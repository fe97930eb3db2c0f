#include "eventlog/ExportFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// The file creation mask, read without changing it (umask() would change it
// for a moment for every thread of the process).
mode_t CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        }
    }
    return 022;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// The kernel's rule for following links in shared folders such as /tmp: in a
// sticky, world-writable folder only a link of this user or of the folder's
// owner is followed, so nobody can send another user's save onto a file of
// their choosing.
bool MayFollow(const std::filesystem::path& link, const struct stat& linkInfo) {
    struct stat folder {};
    if (stat(FolderOf(link).c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkInfo.st_uid == geteuid() || linkInfo.st_uid == folder.st_uid;
}

// The file that saving to `path` writes: a symbolic link is followed to the
// file it names (which need not exist yet), so the link stays a link. False,
// with errno set, for a loop of links, a link that cannot be read or one that
// may not be followed.
bool FollowLinks(std::filesystem::path& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;  // a file, a folder, or nothing yet: this is the place
        }
        if (!MayFollow(path, st)) {
            errno = EACCES;
            return false;
        }
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n < 0) {
            return false;
        }
        if (static_cast<size_t>(n) == target.size()) {
            errno = ENAMETOOLONG;  // the link grew while it was read
            return false;
        }
        target.resize(static_cast<size_t>(n));
        path = path.parent_path() / std::filesystem::path(target);  // absolute targets replace
    }
    errno = ELOOP;
    return false;
}

// Gives the new file the rights, and as far as this user may the owner and
// group, of the file it replaces; a new file gets the rights any newly
// created file gets. Owner and group go first: changing them clears the
// set-id bits.
bool TakeOverFileAttributes(int fd, const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    }
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root may give a file away; the group may still be kept.
        (void)!fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    return fchmod(fd, st.st_mode & 07777) == 0;
}

ExportFileResult Fail(ExportFileError error, int errnum, const std::string& temp, int fd) {
    if (fd >= 0) {
        close(fd);
    }
    if (!temp.empty()) {
        unlink(temp.c_str());
    }
    return {error, errnum};
}

}  // namespace

ExportFileResult SaveExportFile(const std::filesystem::path& chosen, std::string_view text) {
    std::filesystem::path path = chosen;
    if (!FollowLinks(path)) {
        return Fail(ExportFileError::Create, errno, {}, -1);
    }
    const std::filesystem::path folder = FolderOf(path);
    std::string temp = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return Fail(ExportFileError::Create, errno, {}, -1);
    }
    // One write of the whole text; the loop only carries on after a write
    // that the kernel cut short.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return Fail(ExportFileError::Write, n < 0 ? errno : EIO, temp, fd);
        }
        done += static_cast<size_t>(n);
    }
    if (!TakeOverFileAttributes(fd, path) || fsync(fd) != 0) {
        return Fail(ExportFileError::Write, errno, temp, fd);
    }
    if (close(fd) != 0) {
        return Fail(ExportFileError::Write, errno, temp, -1);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        return Fail(ExportFileError::Replace, errno, temp, -1);
    }
    return {};
}
