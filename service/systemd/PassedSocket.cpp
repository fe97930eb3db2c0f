#include "service/systemd/PassedSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <systemd/sd-daemon.h>

#include "link/ServiceCodes.h"

namespace {

// The descriptor systemd passed, the others closed; count < 1 or more than
// one is an error.
int OnePassedSocket(int count, std::string& error) {
    if (count < 0) {
        error = std::string("the sockets systemd passed cannot be read: ") + std::strerror(-count);
        return -1;
    }
    const int fd = SD_LISTEN_FDS_START;
    for (int extra = fd + 1; extra < fd + count; ++extra) {
        ::close(extra);
    }
    if (count != 1) {
        error = "systemd passed " + std::to_string(count) +
                " sockets; the socket unit must listen on 127.0.0.1:" +
                std::to_string(SERVICE_PORT) + " only";
        if (count > 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

}  // namespace

bool IsServicePortSocket(int fd, std::string& error) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool udpOnPort = sd_is_socket_inet(fd, AF_INET, SOCK_DGRAM, -1, SERVICE_PORT) > 0;
    if (!udpOnPort || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        error = "the socket systemd passed is not UDP on 127.0.0.1:" +
                std::to_string(SERVICE_PORT) + " (ListenDatagram=127.0.0.1:" +
                std::to_string(SERVICE_PORT) + ")";
        return false;
    }
    return true;
}

bool KeepPortToItself(int fd, std::string& error) {
    // systemd binds with SO_REUSEADDR, which would let any account's socket
    // that asks the same bind the port beside this one and take requests.
    // The option is the socket's: systemd's own descriptor of it is sealed
    // too, and stays so across the service's restarts.
    const int off = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
        error = std::string("the socket systemd passed cannot be kept to itself: ") +
                std::strerror(errno);
        return false;
    }
    return true;
}

namespace {

PassedSocket TakeAndKeep(const char* whenNone) {
    PassedSocket passed;
    const int count = sd_listen_fds(1);
    if (count == 0 && whenNone == nullptr) {
        return passed;
    }
    passed.status = PassedSocket::Status::Wrong;
    if (count == 0) {
        passed.error = whenNone;
        return passed;
    }
    const int fd = OnePassedSocket(count, passed.error);
    if (fd < 0) {
        return passed;
    }
    if (!IsServicePortSocket(fd, passed.error) || !KeepPortToItself(fd, passed.error)) {
        ::close(fd);
        return passed;
    }
    passed.status = PassedSocket::Status::Taken;
    passed.fd = fd;
    return passed;
}

}  // namespace

PassedSocket TakePassedServiceSocket() {
    return TakeAndKeep(nullptr);
}

PassedSocket SealPassedServiceSocket() {
    return TakeAndKeep("systemd passed no socket (the seal runs from its unit, which names "
                       "pylonwatchd.socket in Sockets=)");
}
