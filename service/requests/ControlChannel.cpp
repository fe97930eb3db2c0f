/*
 * Carries control commands and their answers as single datagrams over a Unix socket in the runtime
 * directory. ControlServer is the daemon's end: Open binds the socket, Receive takes one message
 * together with its sender's address, Reply sends the answer to that address, and Close removes
 * the socket file. SendControlCommand is the client's end, which sends one command and waits a
 * limited time for one answer. Both ends build the server's address with MakeAddress, so they
 * share its limit on the path's length.
 */
#include "service/requests/ControlChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The path must fit with its closing zero: where sun_path has 108 bytes, as on Linux, 107
// characters are the most. A longer path is refused instead of cut, as a cut one would name
// another file. error may be null.
bool MakeAddress(const std::string& path, sockaddr_un& address, std::string* error) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) {
        if (error != nullptr) {
            *error = "control socket path too long: " + path;
        }
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

std::string ControlSocketPath(const std::string& runtimeDirectory) {
    return runtimeDirectory + "/pylonwatchd.ctl";
}

ControlServer::~ControlServer() {
    Close();
}

bool ControlServer::Open(const std::string& path, std::string* error, Access access) {
    Close();
    sockaddr_un address{};
    if (!MakeAddress(path, address, error)) {
        return false;
    }
    // Non-blocking, so that Receive returns false at once when no message waits. SOCK_CLOEXEC
    // keeps the socket from programs that the service starts.
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        if (error != nullptr) {
            *error = std::string("cannot create the control socket: ") + std::strerror(errno);
        }
        return false;
    }
    // The caller holds the service port, so no other daemon uses this name:
    // whatever is there was left by one that is gone.
    ::unlink(path.c_str());
    // bind creates the socket file with 0777 less the mask, here 0600, so there is no moment when
    // other accounts could open it. The mask belongs to the whole process and is put back right
    // after; errno is saved first because later calls may change it.
    const mode_t oldMask = ::umask(0177);
    const int bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindErr = errno;
    ::umask(oldMask);
    // Bound private first; the group gets its rights only once it is the
    // directory's group.
    bool shared = true;
    // The -1 leaves the owner as it is. The group is set before the mode, or 0660 would for a
    // moment admit the group the file was created with.
    if (bound == 0 && access == Access::Group) {
        const std::size_t slash = path.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
        struct stat info {};
        shared = ::stat(dir.c_str(), &info) == 0 && ::chown(path.c_str(), -1, info.st_gid) == 0 &&
                 ::chmod(path.c_str(), 0660) == 0;
    }
    if (bound != 0 || !shared ||
        ::chmod(path.c_str(), access == Access::Group ? 0660 : 0600) != 0) {
        if (error != nullptr) {
            *error = "cannot " + std::string(bound != 0 ? "bind" : "share") +
                     " the control socket " + path + ": " +
                     std::strerror(bound != 0 ? bindErr : errno);
        }
        // m_path is not set yet, so Close would not remove this file. When bind failed there is
        // none of ours to remove.
        if (bound == 0) {
            ::unlink(path.c_str());
        }
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    // Set on success only: a path in m_path means that Close has to unlink that file.
    m_path = path;
    return true;
}

bool ControlServer::Receive(Message& message) {
    if (m_fd < 0) {
        return false;
    }
    char buffer[kMaxControlMessage];
    message.peerLength = sizeof message.peer;
    // With MSG_TRUNC the result is the datagram's full length even when the buffer held less,
    // which is how a message that is too long is noticed below.
    const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&message.peer), &message.peerLength);
    if (n < 0) {
        return false;
    }
    message.text.assign(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer));
    if (static_cast<std::size_t>(n) > sizeof buffer) {
        message.text.clear();  // too long: answered as an empty, unknown command
    }
    return true;
}

// MSG_DONTWAIT keeps a client that does not read from holding up the daemon; its answer is then
// dropped without notice. Text beyond kMaxControlMessage is cut off.
void ControlServer::Reply(const Message& message, const std::string& text) {
    // An unnamed client cannot be answered.
    if (m_fd < 0 || message.peerLength <= sizeof(sa_family_t)) {
        return;
    }
    ::sendto(m_fd, text.data(), std::min(text.size(), kMaxControlMessage), MSG_DONTWAIT,
             reinterpret_cast<const sockaddr*>(&message.peer), message.peerLength);
}

// May be called repeatedly, as Open and the destructor do: the descriptor and the path are cleared
// once dealt with.
void ControlServer::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
        m_path.clear();
    }
}

bool SendControlCommand(const std::string& path, const std::string& text, std::string& answer,
                        std::string& error, std::chrono::milliseconds timeout, bool* absent) {
    if (absent != nullptr) {
        *absent = false;
    }
    sockaddr_un server{};
    if (!MakeAddress(path, server, &error)) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    // Autobind: the kernel gives the client a unique abstract address that
    // the daemon answers to; nothing is left behind in the file system.
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&self), sizeof(sa_family_t)) != 0 ||
        ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&server),
                 sizeof server) < 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (absent != nullptr) {
            *absent = err == ENOENT || err == ECONNREFUSED;
        }
        // ENOENT means there is no socket file, ECONNREFUSED that a file is there but nobody
        // receives on it. Both count as absent, which lets RunControl try the system service.
        error = (err == ENOENT || err == ECONNREFUSED)
                    ? "no pylonwatchd is running (" + path + ": " + std::strerror(err) + ")"
                    : "cannot reach pylonwatchd at " + path + ": " + std::strerror(err);
        return false;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // 0 is a timeout, below 0 a failed poll. The command was already sent, so the daemon may still
    // carry it out; absent stays false.
    if (ready <= 0) {
        ::close(fd);
        error = "pylonwatchd did not answer within " + std::to_string(timeout.count()) + " ms";
        return false;
    }
    char buffer[kMaxControlMessage];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (n < 0) {
        error = std::string("cannot read the answer: ") + std::strerror(errno);
        return false;
    }
    answer.assign(buffer, static_cast<std::size_t>(n));
    return true;
}
