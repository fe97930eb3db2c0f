#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Which account owns a local IPv4 socket, asked of the kernel's socket
// diagnostics (a NETLINK_SOCK_DIAG socket, inet_diag requests). No privilege
// is needed for sockets of the caller's own network namespace. The answer is
// only as fresh as the moment of the question: a socket closed before is not
// found, and a port can be taken again by another socket after.
class SocketOwner {
public:
    // Opens the diagnostics socket (IsOpen() is false if that failed).
    SocketOwner();
    ~SocketOwner();
    SocketOwner(const SocketOwner&) = delete;
    SocketOwner& operator=(const SocketOwner&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    enum class Status {
        Found,
        NotFound,  // no such socket (any more)
        Failed,    // the kernel could not be asked, or its answer made no sense
    };
    struct Owner {
        Status status = Status::Failed;
        uid_t uid = 0;
        std::uint64_t inode = 0;
        bool found() const { return status == Status::Found; }
    };

    // The UDP socket that sent a datagram from sender to receiver (receiver:
    // the address and port the datagram came in on), while it stays open.
    Owner OfUdpSender(const sockaddr_in& sender, const sockaddr_in& receiver);
    // The UDP socket a datagram to address:port would reach from this machine
    // (bound to that port, on that address or on all addresses).
    Owner OfUdpBound(in_addr address, std::uint16_t port);
    // The TCP socket at the far end of a connection of ours: local is our
    // end, remote the server's. A server's accepted socket is owned by the
    // account that made its listening socket.
    Owner OfTcpPeer(const sockaddr_in& local, const sockaddr_in& remote);
    // Every listening TCP socket that can take a connection to address:port:
    // IPv4 ones bound to that address or to all, and IPv6 ones bound to all
    // addresses or to the IPv4-mapped form of address (an IPv6 socket takes
    // IPv4 connections unless it is IPv6-only; it is listed either way, to be
    // on the safe side). Empty when there is none; one element with status
    // Failed when the kernel could not be asked.
    std::vector<Owner> TcpListeners(in_addr address, std::uint16_t port);
    // Every UDP socket bound to port that can take datagrams to address, by
    // the same rule (connected ones too: they hold the port all the same).
    // Empty when there is none; one element with status Failed when the
    // kernel could not be asked.
    std::vector<Owner> UdpSockets(in_addr address, std::uint16_t port);

    // One socket of a kernel answer: where it is and whose it is.
    struct Entry {
        std::uint8_t family = 0;     // AF_INET or AF_INET6
        std::uint32_t address[4]{};  // its own address, network byte order
        std::uint16_t port = 0;      // its own port, host byte order
        std::uint16_t peerPort = 0;  // the connected peer's port, 0 if none
        uid_t uid = 0;
        std::uint64_t inode = 0;
    };
    // Reads one buffer of a kernel answer to the request numbered sequence:
    // each socket it lists goes to entries. Never reads past bytes, whatever
    // the lengths inside say. Ends (Done) at the end-of-answer mark or an
    // error message (error then holds the kernel's errno, 0 for the mark);
    // More when the answer goes on in a next buffer; Damaged when a length
    // inside does not fit.
    enum class Chunk { More, Done, Damaged };
    static Chunk ReadAnswer(std::span<const std::uint8_t> bytes, std::uint32_t sequence,
                            std::vector<Entry>& entries, int& error);

    // Whether a socket of the answer takes datagrams or connections to
    // address: an IPv4 one bound to it or to all addresses, an IPv6 one
    // bound to all or to its IPv4-mapped form.
    static bool TakesAddress(const Entry& entry, in_addr address);

private:
    // The sockets of a dump of protocol in the states named (a bit per
    // state) that are bound to port and take address.
    std::vector<Owner> Dump(std::uint8_t protocol, std::uint32_t states, in_addr address,
                            std::uint16_t port);
    Owner AskExact(std::uint8_t protocol, in_addr ownAddress, std::uint16_t ownPort,
                   in_addr peerAddress, std::uint16_t peerPort);
    bool SendRequest(const void* request, std::size_t size);
    // One datagram of the kernel's answer, read into entries.
    Chunk ReceiveChunk(std::uint32_t sequence, std::vector<Entry>& entries, int& error);

    int m_fd = -1;
    std::uint32_t m_sequence = 0;
};
