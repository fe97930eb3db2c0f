/*
 * Replaces a file's content in one step, reads a file up to a size limit, and clears away copies
 * that an interrupted write left behind. A write goes to a temporary file in the target's own
 * directory, is synced, and is then renamed over the target, so a reader opening the path finds
 * the old content or the new, not a mixture. The writer and the cleanup build the temporary name
 * from the same prefix, which is how leftovers are recognised later.
 */
#include "service/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// Temporary files are named ".<name>.tmp.<pid>.<n>" beside the target.
std::string DirOf(const std::string& path) {
    // "a.ini" gives ".", "/a.ini" gives "/" and "/d/a.ini" gives "/d".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempPrefix(const std::string& path) {
    return "." + BaseOf(path) + ".tmp.";
}

void SetError(std::string* error, const std::string& what, int err) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(err);
    }
}

// Continues after short writes: if 4 of 10 bytes are taken, the next call starts at offset 4 with
// 6 left. On false, errno holds the reason.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            // A write of zero bytes sets no errno, yet the caller builds its message from it.
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error) {
    static std::atomic<unsigned> counter{0};
    const std::string dir = DirOf(path);
    const std::string temp =
        dir + "/" + TempPrefix(path) + std::to_string(::getpid()) + "." + std::to_string(counter++);

    // O_EXCL refuses a name that already exists. The rename carries this file's mode along, so the
    // target ends up with at most 0600, whatever it had before.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, "cannot create " + temp, errno);
        return false;
    }
    // Syncing must precede the rename, or a crash could leave the target's name on incomplete
    // data.
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        // Saved first because close and unlink may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + temp, err);
        return false;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + temp, err);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        SetError(error, "cannot replace " + path, err);
        return false;
    }
    // The rename is only durable once the directory entry is on disk.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

// A missing file has its own status and leaves the error text untouched. After a failed read,
// bytes keeps what had arrived.
ReadFileStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                             std::size_t maxBytes, bool* truncated, std::string* error) {
    bytes.clear();
    if (truncated != nullptr) {
        *truncated = false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return ReadFileStatus::Missing;
        }
        SetError(error, "cannot open " + path, errno);
        return ReadFileStatus::Failed;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno == 0 ? EINVAL : errno;
        ::close(fd);
        SetError(error, "cannot read " + path, S_ISREG(st.st_mode) ? err : EISDIR);
        return ReadFileStatus::Failed;
    }
    std::uint8_t chunk[65536];
    while (bytes.size() < maxBytes) {
        // With a limit of 100000, the first read asks for 65536 bytes and later ones for at most
        // the 34464 remaining.
        const size_t want = std::min(sizeof chunk, maxBytes - bytes.size());
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            ::close(fd);
            SetError(error, "cannot read " + path, err);
            return ReadFileStatus::Failed;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    // A file of exactly maxBytes is complete; only one further readable byte marks it truncated.
    if (bytes.size() >= maxBytes && truncated != nullptr) {
        std::uint8_t one = 0;
        *truncated = ::read(fd, &one, 1) == 1;
    }
    ::close(fd);
    return ReadFileStatus::Ok;
}

// Matches temporaries of any process id, including a write still in progress, so it belongs before
// writing to this path starts.
int RemoveStaleTemporaries(const std::string& path) {
    const std::string dir = DirOf(path);
    const std::string prefix = TempPrefix(path);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
            ::unlink((dir + "/" + entry->d_name).c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}
