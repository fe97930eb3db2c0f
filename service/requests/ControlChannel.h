#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <string>

// The control channel of a running daemon: a Unix datagram socket,
// "pylonwatchd.ctl" in the per-user runtime directory, mode 0600; the system
// service's is in its runtime directory, mode 0660 with that directory's
// group, so that the group's members may steer it too. A client
// sends one command as text (see Command.h) from its own autobound address
// and gets one text answer back: "ok", "error: ..." or the status.

// dir/pylonwatchd.ctl
std::string ControlSocketPath(const std::string& runtimeDirectory);

class ControlServer {
public:
    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Who may send commands: the owner alone, or the members of the group
    // of the directory the socket is in as well.
    enum class Access { Owner, Group };
    // Binds path, replacing a socket file left by a daemon that is gone.
    bool Open(const std::string& path, std::string* error = nullptr, Access access = Access::Owner);
    int fd() const { return m_fd; }

    struct Message {
        std::string text;
        sockaddr_un peer{};
        socklen_t peerLength = 0;
    };
    // Reads one waiting message without blocking; false when none is there.
    bool Receive(Message& message);
    void Reply(const Message& message, const std::string& text);

    void Close();

private:
    int m_fd = -1;
    std::string m_path;
};

// Sends text to the daemon at path and waits up to timeout for its answer.
// False, with the reason in error, when no daemon answers; absent (when
// given) then tells whether no daemon is there at all (no socket, or one
// that nobody holds any more).
bool SendControlCommand(const std::string& path, const std::string& text, std::string& answer,
                        std::string& error,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(2000),
                        bool* absent = nullptr);

// Longest command text and answer that travel.
constexpr std::size_t kMaxControlMessage = 4096;
