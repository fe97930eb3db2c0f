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

// The rights the saved file gets: those of the file it replaces, or those of
// any newly created file.
mode_t TargetMode(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        return st.st_mode & 07777;
    }
    return 0666 & ~CurrentUmask();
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

ExportFileResult SaveExportFile(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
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
    if (fchmod(fd, TargetMode(path)) != 0 || fsync(fd) != 0) {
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
