/*
 * Listens on a TCP socket and serves it from one thread, which hands each accepted descriptor to
 * the behaviour and closes it when that returns. A behaviour therefore holds up the next client
 * for as long as it runs. The destructor shares m_stop and, under the mutex, m_current with that
 * thread, to wake it from a blocking call.
 */
#include "tests/service/FakeNutServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

FakeNutServer::FakeNutServer(Behaviour behaviour, const std::string& address, std::uint16_t port)
    : m_behaviour(std::move(behaviour)) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(m_listen, 8);
    socklen_t size = sizeof at;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size);
    // With port 0 the kernel picks a free one, so the real number is read back after bind.
    m_port = ntohs(at.sin_port);
    m_thread = std::thread([this] { Run(); });
}

FakeNutServer::~FakeNutServer() {
    // Set before the lock is taken: either the destructor sees the descriptor in m_current and
    // shuts it down, or Run sees m_stop and skips the behaviour. The listening socket is closed
    // only after the join, when the thread no longer uses it.
    m_stop = true;
    ::shutdown(m_listen, SHUT_RDWR);
    {
        std::lock_guard lock(m_mutex);
        if (m_current >= 0) {
            ::shutdown(m_current, SHUT_RDWR);
        }
    }
    m_thread.join();
    ::close(m_listen);
}

void FakeNutServer::Run() {
    while (!m_stop) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_current = fd;
        }
        ++m_accepted;
        if (!m_stop) {
            m_behaviour(fd);
        }
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the close, so that the destructor cannot shut down a descriptor
            // number already reused.
            m_current = -1;
        }
        ::close(fd);
    }
}

bool FakeNutServer::ReadLine(int fd) {
    char c = 0;
    // Reads single bytes so that nothing after the newline is taken from the socket.
    while (::recv(fd, &c, 1, 0) == 1) {
        if (c == '\n') {
            return true;
        }
    }
    return false;
}

void FakeNutServer::Linger(int fd) {
    char buffer[256];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

FakeNutServer::Behaviour FakeNutServer::Silent() {
    return [](int fd) { Linger(fd); };
}

FakeNutServer::Behaviour FakeNutServer::Says(std::string bytes) {
    // Captures a copy, since the behaviour runs long after this call. MSG_NOSIGNAL turns a
    // vanished client into an error instead of a SIGPIPE that would end the test process.
    return [bytes](int fd) {
        if (ReadLine(fd)) {
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            Linger(fd);
        }
    };
}

FakeNutServer::Behaviour FakeNutServer::SaysAndCloses(std::string bytes) {
    return [bytes](int fd) {
        if (ReadLine(fd)) {
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    };
}

FakeNutServer::Behaviour FakeNutServer::EndlessLine() {
    return [](int fd) {
        if (!ReadLine(fd)) {
            return;
        }
        const std::string chunk(64 * 1024, 'x');
        for (std::size_t sent = 0; sent < 100u * 1024 * 1024;) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            // send may take less than a chunk, so the bytes taken are counted; with whole chunks
            // the limit is reached after 1600.
            sent += static_cast<std::size_t>(n);
        }
        Linger(fd);
    };
}
