/*
 * Owns one IPv4 datagram descriptor: m_fd is either open or -1, and calls on a closed object give
 * up before reaching the kernel. A reader waits with WaitReadable, then takes one datagram with
 * ReceiveFrom, which may block, or drains several with ReceiveBatch, which does not. Failures come
 * back as false, 0 or an empty optional rather than as exceptions. Ports go in and out in host
 * byte order, while the sender in Received stays in network order as the kernel wrote it.
 */
#include "link/UdpSocket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#include <utility>

UdpSocket::UdpSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

// The constructor has already opened a socket, which must be closed before fd takes its place or
// it would leak. From here on the object closes fd, so the caller must not.
UdpSocket UdpSocket::Adopt(int fd) {
    UdpSocket socket;
    socket.Close();
    socket.m_fd = fd;
    return socket;
}

UdpSocket::~UdpSocket() {
    Close();
}

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor and end up with -1.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void UdpSocket::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second Close harmless; a stale number could by then belong to another open file
        // of the process.
        m_fd = -1;
    }
}

bool UdpSocket::Bind(std::uint16_t port, std::uint32_t address) {
    if (m_fd < 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address);
    return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

int UdpSocket::SetReceiveBuffer(int bytes) {
    if (m_fd < 0) {
        return 0;
    }
    // The forced form passes net.core.rmem_max but needs CAP_NET_ADMIN; the
    // plain form is capped there.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    }
    return ReceiveBuffer();
}

int UdpSocket::ReceiveBuffer() const {
    int size = 0;
    socklen_t length = sizeof size;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) {
        return 0;
    }
    return size;
}

std::uint16_t UdpSocket::LocalPort() const {
    if (m_fd < 0) {
        return 0;
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // An unbound socket reports port 0, so that case and a failure look the same to the caller.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return 0;
    }
    return ntohs(local.sin_port);
}

bool UdpSocket::SendTo(std::span<const std::uint8_t> bytes, const char* address,
                       std::uint16_t port) {
    if (m_fd < 0 || address == nullptr) {
        return false;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // Only dotted numbers parse, so a host name fails here and no lookup is made.
    if (::inet_pton(AF_INET, address, &target.sin_addr) != 1) {
        return false;
    }
    const ssize_t sent = ::sendto(m_fd, bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // An empty span sends an empty datagram: sendto returns 0, which equals the size and counts as
    // success.
    return sent >= 0 && static_cast<std::size_t>(sent) == bytes.size();
}

bool UdpSocket::WaitReadable(std::chrono::microseconds timeout) const {
    if (m_fd < 0) {
        return false;
    }
    // select refuses a negative time, so a deadline already passed becomes a check without
    // waiting.
    if (timeout.count() < 0) {
        timeout = std::chrono::microseconds(0);
    }
    // The fraction must stay below a million microseconds: 2500000 splits into 2 s and 500000 us.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const auto micros = timeout - seconds;
    // FD_SET with a descriptor of FD_SETSIZE or more would write outside the set.
    if (m_fd < FD_SETSIZE) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_fd, &readable);
        timeval limit{};
        limit.tv_sec = static_cast<time_t>(seconds.count());
        limit.tv_usec = static_cast<suseconds_t>(micros.count());
        // A signal ends the wait with -1, so false can come before the time is up.
        return ::select(m_fd + 1, &readable, nullptr, nullptr, &limit) > 0 &&
               FD_ISSET(m_fd, &readable);
    }
    // select() cannot watch a descriptor this high; ppoll keeps the
    // microsecond time-out.
    pollfd watched{m_fd, POLLIN, 0};
    timespec limit{};
    limit.tv_sec = static_cast<time_t>(seconds.count());
    limit.tv_nsec = static_cast<long>(micros.count() * 1000);
    return ::ppoll(&watched, 1, &limit, nullptr) > 0 && (watched.revents & POLLIN) != 0;
}

std::size_t UdpSocket::ReceiveBatch(std::span<std::uint8_t> buffer, std::size_t slot,
                                    std::span<Received> out) {
    // Counts whole slots only: 5000 bytes with a slot of 2048 hold 2 datagrams, however long out
    // is. The test for 0 comes before the division.
    const std::size_t count = slot == 0 ? 0 : std::min(out.size(), buffer.size() / slot);
    if (m_fd < 0 || count == 0) {
        return 0;
    }
    std::vector<mmsghdr> messages(count);
    std::vector<iovec> parts(count);
    for (std::size_t i = 0; i < count; ++i) {
        parts[i] = {buffer.data() + i * slot, slot};
        messages[i] = {};
        // The headers hold pointers into parts and out, so neither may move or grow until recvmmsg
        // has returned.
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &out[i].sender;
        messages[i].msg_hdr.msg_namelen = sizeof out[i].sender;
    }
    int got;
    do {
        got = ::recvmmsg(m_fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT,
                         nullptr);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return 0;
    }
    for (int i = 0; i < got; ++i) {
        out[static_cast<std::size_t>(i)].size = messages[static_cast<std::size_t>(i)].msg_len;
    }
    return static_cast<std::size_t>(got);
}

std::optional<UdpSocket::Received> UdpSocket::ReceiveFrom(std::span<std::uint8_t> buffer) {
    if (m_fd < 0) {
        return std::nullopt;
    }
    Received received;
    socklen_t length = sizeof received.sender;
    ssize_t got;
    do {
        got = ::recvfrom(m_fd, buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr*>(&received.sender), &length);
    } while (got < 0 && errno == EINTR);
    // Only a negative result is an error; an empty datagram gives a Received of size 0.
    if (got < 0) {
        return std::nullopt;
    }
    received.size = static_cast<std::size_t>(got);
    return received;
}
