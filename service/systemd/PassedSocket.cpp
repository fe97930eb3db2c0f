#include "service/systemd/PassedSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <systemd/sd-daemon.h>

#include "link/ServiceCodes.h"

PassedSocket TakePassedServiceSocket() {
    PassedSocket passed;
    const int count = sd_listen_fds(1);
    if (count == 0) {
        return passed;
    }
    passed.status = PassedSocket::Status::Wrong;
    if (count < 0) {
        passed.error = std::string("the sockets systemd passed cannot be read: ") +
                       std::strerror(-count);
        return passed;
    }
    const int fd = SD_LISTEN_FDS_START;
    for (int extra = fd + 1; extra < fd + count; ++extra) {
        ::close(extra);
    }
    if (count != 1) {
        passed.error = "systemd passed " + std::to_string(count) +
                       " sockets; the socket unit must listen on 127.0.0.1:" +
                       std::to_string(SERVICE_PORT) + " only";
        ::close(fd);
        return passed;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const bool udpOnPort = sd_is_socket_inet(fd, AF_INET, SOCK_DGRAM, -1, SERVICE_PORT) > 0;
    if (!udpOnPort ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) {
        passed.error = "the socket systemd passed is not UDP on 127.0.0.1:" +
                       std::to_string(SERVICE_PORT) +
                       " (ListenDatagram=127.0.0.1:" + std::to_string(SERVICE_PORT) + ")";
        ::close(fd);
        return passed;
    }
    // systemd binds with SO_REUSEADDR, which would let any account's socket
    // that asks the same bind the port beside this one and take requests.
    const int off = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0) {
        passed.error = std::string("the socket systemd passed cannot be kept to itself: ") +
                       std::strerror(errno);
        ::close(fd);
        return passed;
    }
    passed.status = PassedSocket::Status::Taken;
    passed.fd = fd;
    return passed;
}
