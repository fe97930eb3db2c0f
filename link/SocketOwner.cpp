#include "link/SocketOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace {

// A request: the netlink header, then the inet_diag request.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

// Big enough for one buffer of a dump (the kernel fills up to a page or so
// per read); a larger message is cut and then seen as damaged.
constexpr std::size_t kAnswerBuffer = 32768;

DiagRequest MakeRequest(std::uint8_t family, std::uint8_t protocol, std::uint32_t sequence,
                        bool dump) {
    DiagRequest r{};
    r.header.nlmsg_len = sizeof r;
    r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    r.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    r.header.nlmsg_seq = sequence;
    r.request.sdiag_family = family;
    r.request.sdiag_protocol = protocol;
    r.request.idiag_states = ~0U;
    r.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return r;
}

}  // namespace

bool SocketOwner::TakesAddress(const Entry& entry, in_addr address) {
    if (entry.family == AF_INET) {
        return entry.address[0] == address.s_addr || entry.address[0] == INADDR_ANY;
    }
    if (entry.family != AF_INET6) {
        return false;
    }
    // An IPv6 socket reaches IPv4 peers through the IPv4-mapped form of
    // their address (::ffff:a.b.c.d), or through :: when bound to all.
    const std::uint32_t mapped[4] = {0, 0, htonl(0xFFFF), address.s_addr};
    const std::uint32_t any[4] = {0, 0, 0, 0};
    return std::memcmp(entry.address, any, sizeof any) == 0 ||
           std::memcmp(entry.address, mapped, sizeof mapped) == 0;
}

SocketOwner::SocketOwner()
    : m_fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {
    if (m_fd >= 0) {
        // The kernel answers at once; the limit only keeps a lost answer from
        // holding the caller for good.
        timeval limit{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
}

SocketOwner::~SocketOwner() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool SocketOwner::SendRequest(const void* request, std::size_t size) {
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, request, size, 0, reinterpret_cast<const sockaddr*>(&kernel),
                        sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

// Answer layout, repeated: a netlink header (nlmsg_len counts the header and
// its payload, each message padded to 4 bytes), then an inet_diag_msg (or an
// nlmsgerr for NLMSG_ERROR; nothing needed for NLMSG_DONE).
SocketOwner::Chunk SocketOwner::ReadAnswer(std::span<const std::uint8_t> bytes,
                                           std::uint32_t sequence, std::vector<Entry>& entries,
                                           int& error) {
    std::size_t offset = 0;
    while (bytes.size() - offset >= sizeof(nlmsghdr)) {
        nlmsghdr header;
        std::memcpy(&header, bytes.data() + offset, sizeof header);
        if (header.nlmsg_len < sizeof header || header.nlmsg_len > bytes.size() - offset) {
            return Chunk::Damaged;
        }
        const std::span<const std::uint8_t> payload =
            bytes.subspan(offset + NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        // The next message starts at the padded end; past the buffer means
        // this was the last.
        const std::size_t next = offset + NLMSG_ALIGN(header.nlmsg_len);
        offset = next > bytes.size() ? bytes.size() : next;
        if (header.nlmsg_seq != sequence) {
            continue;  // a late answer to an earlier question
        }
        if (header.nlmsg_type == NLMSG_DONE) {
            error = 0;
            return Chunk::Done;
        }
        if (header.nlmsg_type == NLMSG_ERROR) {
            nlmsgerr failure;
            if (payload.size() < sizeof failure.error) {
                return Chunk::Damaged;
            }
            std::memcpy(&failure.error, payload.data(), sizeof failure.error);
            // The kernel sends a negative errno; anything else makes no sense.
            error = failure.error <= 0 && failure.error > -4096 ? -failure.error : EPROTO;
            return Chunk::Done;
        }
        if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) {
            continue;
        }
        inet_diag_msg message;
        if (payload.size() < sizeof message) {
            return Chunk::Damaged;
        }
        std::memcpy(&message, payload.data(), sizeof message);
        Entry entry;
        entry.family = message.idiag_family;
        std::memcpy(entry.address, message.id.idiag_src, sizeof entry.address);
        entry.port = ntohs(message.id.idiag_sport);
        entry.peerPort = ntohs(message.id.idiag_dport);
        entry.uid = message.idiag_uid;
        entry.inode = message.idiag_inode;
        entries.push_back(entry);
    }
    return offset == bytes.size() ? Chunk::More : Chunk::Damaged;
}

SocketOwner::Chunk SocketOwner::ReceiveChunk(std::uint32_t sequence, std::vector<Entry>& entries,
                                             int& error) {
    std::array<std::uint8_t, kAnswerBuffer> buffer;
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Truncated, or not from the kernel: nothing of it can be trusted.
        if (got < 0 || static_cast<std::size_t>(got) > buffer.size() || from.nl_pid != 0) {
            return Chunk::Damaged;
        }
        return ReadAnswer(std::span(buffer.data(), static_cast<std::size_t>(got)), sequence,
                          entries, error);
    }
}

SocketOwner::Owner SocketOwner::AskExact(std::uint8_t protocol, in_addr ownAddress,
                                         std::uint16_t ownPort, in_addr peerAddress,
                                         std::uint16_t peerPort) {
    Owner owner;
    if (m_fd < 0) {
        return owner;
    }
    const std::uint32_t sequence = ++m_sequence;
    DiagRequest r = MakeRequest(AF_INET, protocol, sequence, false);
    // The kernel looks a UDP socket up as the receiver of a datagram from
    // idiag_src to idiag_dst, so the socket asked about goes into idiag_dst;
    // a TCP socket is looked up as the one at idiag_src.
    const bool udp = protocol == IPPROTO_UDP;
    r.request.id.idiag_src[0] = udp ? peerAddress.s_addr : ownAddress.s_addr;
    r.request.id.idiag_sport = htons(udp ? peerPort : ownPort);
    r.request.id.idiag_dst[0] = udp ? ownAddress.s_addr : peerAddress.s_addr;
    r.request.id.idiag_dport = htons(udp ? ownPort : peerPort);
    if (!SendRequest(&r, sizeof r)) {
        return owner;
    }
    std::vector<Entry> entries;
    int error = 0;
    for (;;) {
        const Chunk chunk = ReceiveChunk(sequence, entries, error);
        if (chunk == Chunk::Damaged) {
            return owner;
        }
        // An exact question gets one socket or one error, with no end mark.
        if (chunk == Chunk::Done || !entries.empty()) {
            break;
        }
    }
    if (entries.empty()) {
        owner.status = error == ENOENT ? Status::NotFound : Status::Failed;
        return owner;
    }
    // Only the socket asked about counts: its own address and port must be
    // the ones named, and it is unconnected or connected to the peer named (a
    // TCP question may fall back to the listener, whose peer port is 0).
    const Entry& entry = entries.front();
    const bool here = entry.port == ownPort && TakesAddress(entry, ownAddress);
    const bool peer =
        udp ? entry.peerPort == 0 || entry.peerPort == peerPort : entry.peerPort == peerPort;
    if (!here || !peer) {
        owner.status = Status::NotFound;
        return owner;
    }
    owner.status = Status::Found;
    owner.uid = entry.uid;
    owner.inode = entry.inode;
    return owner;
}

SocketOwner::Owner SocketOwner::OfUdpSender(const sockaddr_in& sender,
                                            const sockaddr_in& receiver) {
    return AskExact(IPPROTO_UDP, sender.sin_addr, ntohs(sender.sin_port), receiver.sin_addr,
                    ntohs(receiver.sin_port));
}

SocketOwner::Owner SocketOwner::OfUdpBound(in_addr address, std::uint16_t port) {
    // A datagram from this machine's loopback, port 0: an unconnected socket
    // takes it, a socket connected elsewhere does not.
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    return AskExact(IPPROTO_UDP, address, port, loopback, 0);
}

SocketOwner::Owner SocketOwner::OfTcpPeer(const sockaddr_in& local, const sockaddr_in& remote) {
    return AskExact(IPPROTO_TCP, remote.sin_addr, ntohs(remote.sin_port), local.sin_addr,
                    ntohs(local.sin_port));
}

std::vector<SocketOwner::Owner> SocketOwner::TcpListeners(in_addr address, std::uint16_t port) {
    return Dump(IPPROTO_TCP, 1U << TCP_LISTEN, address, port);
}

std::vector<SocketOwner::Owner> SocketOwner::UdpSockets(in_addr address, std::uint16_t port) {
    return Dump(IPPROTO_UDP, ~0U, address, port);
}

std::vector<SocketOwner::Owner> SocketOwner::Dump(std::uint8_t protocol, std::uint32_t states,
                                                  in_addr address, std::uint16_t port) {
    std::vector<Owner> owners;
    const Owner failed;
    if (m_fd < 0) {
        return {failed};
    }
    for (const std::uint8_t family : {std::uint8_t{AF_INET}, std::uint8_t{AF_INET6}}) {
        const std::uint32_t sequence = ++m_sequence;
        DiagRequest r = MakeRequest(family, protocol, sequence, true);
        r.request.idiag_states = states;
        if (!SendRequest(&r, sizeof r)) {
            return {failed};
        }
        std::vector<Entry> entries;
        Chunk chunk = Chunk::More;
        int error = 0;
        while (chunk == Chunk::More) {
            chunk = ReceiveChunk(sequence, entries, error);
        }
        if (chunk == Chunk::Damaged || error != 0) {
            return {failed};
        }
        for (const Entry& entry : entries) {
            if (entry.port != port) {
                continue;
            }
            if (TakesAddress(entry, address)) {
                owners.push_back({Status::Found, entry.uid, entry.inode});
            }
        }
    }
    return owners;
}
