/*
 * Lets a second process bring a running window back through a Unix stream socket. Both sides build
 * the same address from one path: Listen binds it and watches it with a notifier, while
 * RequestRestore connects to it. Each accepted connection leads to Restore, and no reply is sent.
 * The descriptor, path and notifier are set together once listening works, and Close undoes them
 * together.
 */
#include "app/InstanceEndpoint.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <optional>

namespace {

// A request that the running copy does not take within this time fails.
constexpr int kRequestTimeoutMs = 1000;
constexpr char kRequest[] = "restore\n";

// Gives no address for a path that is empty or too long, rather than a truncated one. The size
// test leaves at least one byte free: with a 108-byte sun_path the longest path is 107. That byte
// stays zero from the initialiser and ends the string, since copy adds no terminator.
std::optional<sockaddr_un> AddressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return std::nullopt;
    }
    path.copy(address.sun_path, path.size());
    return address;
}

}  // namespace

InstanceEndpoint::InstanceEndpoint(QObject* parent) : QObject(parent) {}

InstanceEndpoint::~InstanceEndpoint() { Close(); }

QString InstanceEndpoint::PathIn(const std::string& runtimeDirectory, const QString& title) {
    return QString::fromLocal8Bit(runtimeDirectory) + QLatin1Char('/') + title +
           QStringLiteral(".window");
}

bool InstanceEndpoint::Listen(const QString& path, QWidget* window) {
    Close();
    m_window = window;
    const std::string localPath = path.toLocal8Bit().toStdString();
    const std::optional<sockaddr_un> address = AddressOf(localPath);
    if (!address) {
        return false;
    }
    ::unlink(localPath.c_str());
    // Non-blocking, because OnNewConnection accepts until nothing waits; a blocking socket would
    // freeze the event loop there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // Only the user may connect, whatever the umask.
    const mode_t oldMask = ::umask(077);
    // bind creates the socket file under the mask just set, so the mask must be in place before
    // this call.
    const bool bound =
        ::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0;
    ::umask(oldMask);
    if (!bound || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = localPath;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceEndpoint::OnNewConnection);
    return true;
}

void InstanceEndpoint::Close() {
    // An endpoint that is not listening stops here, so it never unlinks a path it does not own.
    if (m_fd < 0) {
        return;
    }
    // The notifier goes before its descriptor is closed, so Qt never watches a closed or reused
    // number.
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_path.c_str());
    m_path.clear();
}

void InstanceEndpoint::OnNewConnection() {
    // What a connection says does not matter: its coming is the request.
    for (;;) {
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        ::close(connection);
        Restore();
    }
}

void InstanceEndpoint::Restore() {
    // The QPointer turns null when the window is destroyed, but restored() is emitted even then.
    if (m_window) {
        m_window->showNormal();
        m_window->raise();
        m_window->activateWindow();
    }
    emit restored();
}

bool InstanceEndpoint::RequestRestore(const QString& path) {
    const std::optional<sockaddr_un> address = AddressOf(path.toLocal8Bit().toStdString());
    if (!address) {
        return false;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A copy that hangs with a full backlog must not hang this one too.
    timeval timeout{kRequestTimeoutMs / 1000, (kRequestTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool asked = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
        // Sends 8 bytes, without the terminating zero. MSG_NOSIGNAL turns a connection already
        // closed by the other side into an error instead of a fatal SIGPIPE.
        asked = ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) >= 0;
    }
    ::close(fd);
    return asked;
}
