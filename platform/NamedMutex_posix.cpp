/*
 * Takes a non-blocking exclusive flock on a file in the runtime directory and ties it to an open
 * descriptor. Acquire hands that descriptor to the object it returns, and the destructor closes
 * it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Directories.h"
#include "platform/NamedMutex.h"

NamedMutex::~NamedMutex() {
    if (m_fd >= 0) {
        ::close(m_fd);  // drops the lock
    }
}

std::unique_ptr<NamedMutex> NamedMutex::Acquire(const std::string& name, std::string* error) {
    if (error != nullptr) {
        error->clear();
    }
    // The name becomes a file name, so a slash or a leading dot, as in "..", is refused before any
    // path is built.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') {
        if (error != nullptr) {
            *error = "invalid mutex name \"" + name + "\"";
        }
        return nullptr;
    }
    const std::string dir = RuntimeDirectory(error);
    if (dir.empty()) {
        return nullptr;
    }
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error != nullptr) {
            *error = "cannot open " + path + ": " + std::strerror(errno);
        }
        return nullptr;
    }
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // close may change errno, so the cause is saved first. EWOULDBLOCK leaves error empty.
        const int cause = errno;
        ::close(fd);
        if (cause != EWOULDBLOCK && error != nullptr) {
            *error = "cannot lock " + path + ": " + std::strerror(cause);
        }
        return nullptr;
    }
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd));
}
