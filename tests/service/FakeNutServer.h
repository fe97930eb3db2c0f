#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server (127.0.0.1 and a free port unless told otherwise) for what a
// real upsd cannot be made to do: each accepted connection runs the behaviour given, on the
// server's thread, one connection at a time. The end of the object closes
// every connection.
class FakeNutServer {
public:
    using Behaviour = std::function<void(int fd)>;

    explicit FakeNutServer(Behaviour behaviour, const std::string& address = "127.0.0.1",
                           std::uint16_t port = 0);
    ~FakeNutServer();
    FakeNutServer(const FakeNutServer&) = delete;
    FakeNutServer& operator=(const FakeNutServer&) = delete;

    std::uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

    // Behaviours. Each reads what the client sends until it has what it needs.
    static Behaviour Silent();                     // accepts, never answers
    static Behaviour Says(std::string bytes);      // answers the first line with these bytes, then stays
    static Behaviour SaysAndCloses(std::string bytes);
    static Behaviour EndlessLine();                // one line without end, up to 100 MB

    // Reads until a line ends or the peer goes; false when it went.
    static bool ReadLine(int fd);
    // Keeps the connection open, reading, until the client closes it.
    static void Linger(int fd);

private:
    void Run();

    Behaviour m_behaviour;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    int m_current = -1;
    std::thread m_thread;
};
