/*
 * Replaces whole files through a temporary sibling and a rename, reads files back up to a size
 * limit, and keeps second copies of them. WriteFileAtomically and RemoveStaleTemporaries both
 * build names with TempPrefix, so what an interrupted write leaves behind is recognised by name
 * alone. KeepCopyBeside relies on the rename: it gives the old bytes a second name, which a later
 * replacement of the path does not touch. Failures are returned with an optional text, and errno
 * is saved before a close or unlink can change it.
 */
#include "service/store/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Temporary files are named ".<name>.tmp.<pid>.<n>" beside the target.
std::string DirOf(const std::string& path) {
    // "log" gives ".", "/log" gives "/", and "/var/lib/log" gives "/var/lib"; without the middle
    // case a file in the root would get an empty directory name.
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

// For "/var/lib/log" this is ".log.tmp."; the part after it differs with each write, so the
// clean-up can match on the prefix only.
std::string TempPrefix(const std::string& path) {
    return "." + BaseOf(path) + ".tmp.";
}

void SetError(std::string* error, const std::string& what, int err) {
    if (error != nullptr) {
        *error = what + ": " + std::strerror(err);
    }
}

// write may take fewer bytes than it was given, so the loop goes on from where the last call
// stopped. On failure errno is left set for the caller.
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
        // No progress without an error would loop for ever and leave errno stale, so it is
        // reported as a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         std::string* error, unsigned mode) {
    // The process id keeps two processes apart, the counter two writes within one process, even
    // from different threads.
    static std::atomic<unsigned> counter{0};
    const std::string dir = DirOf(path);
    const std::string temp =
        dir + "/" + TempPrefix(path) + std::to_string(::getpid()) + "." + std::to_string(counter++);

    // O_EXCL refuses a name that already exists, a link included. The file starts as 0600, so a
    // wider mode applies only once fchmod has set it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, "cannot create " + temp, errno);
        return false;
    }
    // fchmod is not subject to the umask, as the mode given to open is. The flush has to come
    // before the rename: otherwise a power cut could leave the new name on data that never reached
    // the disk.
    if ((mode != 0600 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) || !WriteAll(fd, bytes) ||
        ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        SetError(error, "cannot write " + temp, err);
        return false;
    }
    // Some file systems report a failed write only at close, so the old file is not replaced until
    // this has succeeded.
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
    // The new file is already in place here, so trouble with flushing the directory does not turn
    // the result into a failure.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

ReadFileStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes,
                             std::size_t maxBytes, bool* truncated, std::string* error) {
    bytes.clear();
    if (truncated != nullptr) {
        *truncated = false;
    }
    // No link is followed, and opening a FIFO or a device neither blocks nor
    // starts anything: only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) {
            return ReadFileStatus::Missing;
        }
        if (err == ELOOP && error != nullptr) {
            *error = "cannot read " + path + ": it is a symbolic link";
        } else {
            SetError(error, "cannot open " + path, err);
        }
        return ReadFileStatus::Failed;
    }
    // The open descriptor is examined, not the path, so the file checked is the very one that is
    // read even if the name is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        SetError(error, "cannot read " + path, err);
        return ReadFileStatus::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error != nullptr) {
            *error = "cannot read " + path + ": not a regular file";
        }
        return ReadFileStatus::Failed;
    }
    std::uint8_t chunk[65536];
    while (bytes.size() < maxBytes) {
        // The limit caps each read as well: with maxBytes 100000 the first asks for 65536 bytes
        // and, if it gets them, the next for 34464.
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
    // A file of exactly maxBytes is whole, so one more byte is tried: getting it proves that the
    // file goes on.
    if (bytes.size() >= maxBytes && truncated != nullptr) {
        std::uint8_t one = 0;
        *truncated = ::read(fd, &one, 1) == 1;
    }
    ::close(fd);
    return ReadFileStatus::Ok;
}

int RemoveStaleTemporaries(const std::string& path) {
    const std::string dir = DirOf(path);
    const std::string prefix = TempPrefix(path);
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(d)) {
        // The process id in the name is not looked at, so a write of the same path still under way
        // would lose its temporary file too; call this when none is running.
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
            ::unlink((dir + "/" + entry->d_name).c_str()) == 0) {
            ++removed;
        }
    }
    ::closedir(d);
    return removed;
}

namespace {

// The target must not exist yet. EEXIST then reaches the caller through err, which takes it as a
// sign to try the next name.
bool CopyFile(const std::string& from, const std::string& to, int& err) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0) {
        err = errno;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        err = errno;
        ::close(in);
        return false;
    }
    std::uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!WriteAll(out, {chunk, static_cast<size_t>(n)})) {
            ok = false;
            break;
        }
    }
    // The first failure names the cause.
    if (!ok) {
        err = errno;
    }
    // The copy is flushed before success is reported, because the caller may replace the original
    // right afterwards.
    if (::fsync(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    if (::close(out) != 0 && ok) {
        err = errno;
        ok = false;
    }
    ::close(in);
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

}  // namespace

bool KeepCopyBeside(const std::string& path, const std::string& tag, std::string& kept,
                    std::string* error) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + "." + tag + "-" + stamp;
    int err = 0;
    // The stamp counts whole seconds, so copies made within one second need the suffix: the plain
    // name first, then "-2" up to "-100".
    for (int n = 1; n <= 100; ++n) {
        kept = n == 1 ? base : base + "-" + std::to_string(n);
        // link fails on a name that is taken, so an earlier copy is never overwritten.
        if (::link(path.c_str(), kept.c_str()) == 0) {
            return true;
        }
        err = errno;
        if (err == EEXIST) {
            continue;
        }
        // No hard links here (or not allowed): a copy does as well.
        if (CopyFile(path, kept, err)) {
            return true;
        }
        // CopyFile has put its own error into err. Only a name taken in the meantime is worth
        // another round; other errors end the search and are reported.
        if (err != EEXIST) {
            break;
        }
    }
    SetError(error, "cannot keep a copy of " + path, err);
    return false;
}
