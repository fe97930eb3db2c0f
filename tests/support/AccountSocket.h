#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A loopback socket held by a child process that runs as another account:
// the child drops to the account's ids first, so the kernel records that
// account as the socket's owner. The socket stays open until Close() or the
// object goes.
class AccountSocket {
public:
    // Udp6: an IPv6 UDP socket on all addresses (IPv4 too), sending to
    // 127.0.0.1 through its mapped form. UdpShared and Udp6Shared: the same
    // as Udp and Udp6, bound with SO_REUSEADDR, as a program does that wants
    // to share a port with a socket that allows it.
    enum class Kind { Udp, TcpListener, Udp6, UdpShared, Udp6Shared };
    // port 0: the system picks one. address: host byte order.
    AccountSocket(uid_t uid, gid_t gid, Kind kind, std::uint16_t port = 0,
                  std::uint32_t address = 0x7F000001);
    ~AccountSocket();
    AccountSocket(const AccountSocket&) = delete;
    AccountSocket& operator=(const AccountSocket&) = delete;

    // The socket was made and bound.
    bool IsOpen() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    // Sends one datagram from the UDP socket to 127.0.0.1:port.
    bool SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port);
    // The next datagram the socket receives within wait, read by the child
    // (the socket stays the account's); nothing when none comes.
    std::optional<std::vector<std::uint8_t>> Receive(std::chrono::milliseconds wait);
    // The next datagram whose first four bytes (int32 little-endian: a
    // datagram's code) are code, skipping others, within patience.
    std::optional<std::vector<std::uint8_t>> ReceiveCode(std::int32_t code,
                                                         std::chrono::milliseconds patience);
    // The bytes waiting in the socket's receive queue, as the kernel counts
    // them (what was sent to it and not read: the child never reads).
    std::size_t Waiting() const;
    // Closes the socket: the child ends and is waited for.
    void Close();

    // The uid and gid of the account `nobody` (65534 where it is missing).
    static uid_t NobodyUid();
    static gid_t NobodyGid();
    // The system service's account `pylonwatch`, made as the package makes
    // it when missing (as root); nothing when it is missing and cannot be.
    struct Ids {
        uid_t uid;
        gid_t gid;
    };
    static std::optional<Ids> ServiceAccount();
    // A system account of this name (lower-case letters and dashes), made
    // when missing (as root); for tests that need an account with a name.
    static std::optional<Ids> SystemAccount(const std::string& name);

private:
    pid_t m_child = -1;
    int m_channel = -1;
    std::uint16_t m_port = 0;
};
