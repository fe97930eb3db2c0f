#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// The socket systemd listens on for READY=1 and the rest: a Unix datagram
// socket anyone may write to, as the service may run as another account.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path) : m_path(path) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::chmod(path.c_str(), 0666);
    }
    ~NotifySocket() { ::close(m_fd); }

    // Reads messages until one has a line that starts with start; every
    // message read goes to seen.
    bool WaitFor(const std::string& start,
                 std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                continue;
            }
            const std::string message(buffer, static_cast<std::size_t>(n));
            seen += message + "\n--\n";
            if (("\n" + message).find("\n" + start) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string assignment() const { return "NOTIFY_SOCKET=" + m_path.string(); }
    std::string seen;

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

