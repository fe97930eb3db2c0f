/*
 * Forks a child that drops to another account, opens and binds a socket there, and then serves
 * requests over a socket pair. The child's first message is its bound port. After that each send
 * or read request is answered by one reply, so the parent's calls block until the child has acted.
 * Queue lengths and account ids are looked up in the parent, without the child. Ports cross the
 * channel in host byte order, and port 0 marks a socket that is not open.
 */
#include "tests/support/AccountSocket.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <cstring>

namespace {

// Parent to child: the target port (2 bytes), then the datagram; an empty
// message asks the child to close and end; target port 0 with a wait in
// milliseconds (4 bytes) asks it to read one datagram. Child to parent: its
// bound port first (0 on failure), then one byte per send (1 sent, 0
// failed), and per read 0, or 1 followed by the datagram.
constexpr std::size_t kMaxMessage = 65536;

// Drops the groups first and the uid last, because a process that has given up root may no longer
// change its groups. Each way out is _exit, so the exit handlers and buffered output copied from
// the parent are not run a second time.
[[noreturn]] void RunChild(int channel, uid_t uid, gid_t gid, AccountSocket::Kind kind,
                           std::uint16_t port, std::uint32_t address) {
    // Only system calls from here on: the parent may have had threads.
    std::uint16_t bound = 0;
    int fd = -1;
    if (::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, gid, gid, gid) == 0 &&
        ::syscall(SYS_setresuid, uid, uid, uid) == 0) {
        const bool udp = kind != AccountSocket::Kind::TcpListener;
        const bool v6 =
            kind == AccountSocket::Kind::Udp6 || kind == AccountSocket::Kind::Udp6Shared;
        const bool shared =
            kind == AccountSocket::Kind::UdpShared || kind == AccountSocket::Kind::Udp6Shared;
        // Made only once the ids are dropped, so that it belongs to the new account. If dropping
        // them fails, this is skipped and bound stays 0.
        fd = ::socket(v6 ? AF_INET6 : AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(address);
        // An IPv6 socket on all addresses, which takes IPv4 too (not v6-only).
        sockaddr_in6 local6{};
        local6.sin6_family = AF_INET6;
        local6.sin6_port = htons(port);
        local6.sin6_addr = in6addr_any;
        int off = 0;
        int on = 1;
        sockaddr* where = v6 ? reinterpret_cast<sockaddr*>(&local6)
                             : reinterpret_cast<sockaddr*>(&local);
        socklen_t length = v6 ? sizeof local6 : sizeof local;
        // Both options have to be set before bind to have an effect on it. getsockname then
        // overwrites the address behind where, so for port 0 the port read below is the one the
        // system picked.
        if (fd >= 0 && (!v6 || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0) &&
            (!shared || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0) &&
            ::bind(fd, where, length) == 0 && (udp || ::listen(fd, 8) == 0) &&
            ::getsockname(fd, where, &length) == 0) {
            bound = ntohs(v6 ? local6.sin6_port : local.sin_port);
        }
    }
    if (::write(channel, &bound, sizeof bound) != sizeof bound || bound == 0) {
        ::_exit(1);
    }
    static std::uint8_t message[kMaxMessage];
    for (;;) {
        const ssize_t got = ::recv(channel, message, sizeof message, 0);
        if (got < 2) {
            ::_exit(0);  // asked to end, or the parent is gone
        }
        std::uint16_t target;
        std::memcpy(&target, message, sizeof target);
        // Two bytes of port and four of wait make the six: a wait of 100 ms arrives as port 0
        // followed by 100 as a 32-bit number.
        if (target == 0 && got == 6) {
            std::uint32_t waitMs = 0;
            std::memcpy(&waitMs, message + 2, sizeof waitMs);
            pollfd p{fd, POLLIN, 0};
            static std::uint8_t reply[kMaxMessage];
            ssize_t n = 0;
            if (::poll(&p, 1, static_cast<int>(waitMs)) > 0) {
                // The first byte of reply is kept free for the flag. MSG_DONTWAIT keeps the child
                // from blocking if the datagram poll announced is gone; n is then -1 and is
                // answered with 0, like a timeout.
                n = ::recv(fd, reply + 1, sizeof reply - 1, MSG_DONTWAIT);
            }
            reply[0] = n > 0 ? 1 : 0;
            // A datagram of 12 bytes makes a reply of 13; when nothing was read, the flag goes
            // alone.
            if (::send(channel, reply, n > 0 ? static_cast<std::size_t>(n) + 1 : 1, 0) < 0) {
                ::_exit(1);
            }
            continue;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(target);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // From an IPv6 socket, 127.0.0.1 in its mapped form ::ffff:127.0.0.1.
        sockaddr_in6 to6{};
        to6.sin6_family = AF_INET6;
        to6.sin6_port = htons(target);
        // Bytes 0 to 9 stay zero from the initializer, as do 13 and 14, the two middle zeros of
        // 127.0.0.1.
        to6.sin6_addr.s6_addr[10] = 0xFF;
        to6.sin6_addr.s6_addr[11] = 0xFF;
        to6.sin6_addr.s6_addr[12] = 127;
        to6.sin6_addr.s6_addr[15] = 1;
        const bool v6 =
            kind == AccountSocket::Kind::Udp6 || kind == AccountSocket::Kind::Udp6Shared;
        const std::size_t size = static_cast<std::size_t>(got) - 2;
        const std::uint8_t sent =
            ::sendto(fd, message + 2, size, 0,
                     v6 ? reinterpret_cast<sockaddr*>(&to6) : reinterpret_cast<sockaddr*>(&to),
                     v6 ? sizeof to6 : sizeof to) == static_cast<ssize_t>(size)
                ? 1
                : 0;
        if (::write(channel, &sent, 1) != 1) {
            ::_exit(1);
        }
    }
}

}  // namespace

AccountSocket::AccountSocket(uid_t uid, gid_t gid, Kind kind, std::uint16_t port,
                             std::uint32_t address) {
    int pair[2];
    // SOCK_SEQPACKET keeps message borders, so one recv takes exactly one request or reply and no
    // length field is needed. On failure the members keep their defaults, and the other methods
    // return early on them.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    m_child = ::fork();
    if (m_child == 0) {
        ::close(pair[0]);
        RunChild(pair[1], uid, gid, kind, port, address);
    }
    ::close(pair[1]);
    m_channel = pair[0];
    // Waits for the child's report, so the socket is already bound when the constructor returns. A
    // failed fork, a child that ended early and a reported 0 all leave m_port at 0.
    if (m_child < 0 || ::read(m_channel, &m_port, sizeof m_port) != sizeof m_port) {
        m_port = 0;
    }
}

AccountSocket::~AccountSocket() {
    Close();
}

// Puts the port in front of the datagram and waits for the child's one-byte answer, so true means
// the child's sendto has already taken the whole datagram. The two port bytes count towards
// kMaxMessage, which leaves at most 65534 for the datagram. The buffer is static and shared by all
// objects, so calls must not overlap between threads.
bool AccountSocket::SendTo(std::span<const std::uint8_t> bytes, std::uint16_t port) {
    if (m_channel < 0 || bytes.size() + 2 > kMaxMessage || bytes.empty()) {
        return false;
    }
    static std::uint8_t message[kMaxMessage];
    std::memcpy(message, &port, sizeof port);
    std::memcpy(message + 2, bytes.data(), bytes.size());
    std::uint8_t sent = 0;
    return ::send(m_channel, message, bytes.size() + 2, 0) ==
               static_cast<ssize_t>(bytes.size() + 2) &&
           ::read(m_channel, &sent, 1) == 1 && sent == 1;
}

std::optional<std::vector<std::uint8_t>> AccountSocket::Receive(std::chrono::milliseconds wait) {
    if (m_channel < 0) {
        return std::nullopt;
    }
    std::uint8_t ask[6] = {};
    const std::uint32_t waitMs = static_cast<std::uint32_t>(wait.count());
    std::memcpy(ask + 2, &waitMs, sizeof waitMs);
    if (::send(m_channel, ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
        return std::nullopt;
    }
    static std::uint8_t reply[kMaxMessage];
    const ssize_t got = ::recv(m_channel, reply, sizeof reply, 0);
    // A lone 0 flag is one byte long, so the length check catches it along with errors and a
    // closed channel.
    if (got < 2 || reply[0] != 1) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(reply + 1, reply + got);
}

// Asks in slices of 100 ms and checks the deadline only between them, so it can overrun patience
// by about one slice. Datagrams with another code are consumed and lost to later calls. The bytes
// 5, 0, 0, 0 give code 5.
std::optional<std::vector<std::uint8_t>> AccountSocket::ReceiveCode(
    std::int32_t code, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<std::vector<std::uint8_t>> got = Receive(std::chrono::milliseconds(100));
        if (got && got->size() >= 4 &&
            static_cast<std::int32_t>(static_cast<std::uint32_t>((*got)[0]) |
                                      static_cast<std::uint32_t>((*got)[1]) << 8 |
                                      static_cast<std::uint32_t>((*got)[2]) << 16 |
                                      static_cast<std::uint32_t>((*got)[3]) << 24) == code) {
            return got;
        }
    }
    return std::nullopt;
}

std::size_t AccountSocket::Waiting() const {
    if (m_port == 0) {
        return 0;
    }
    // /proc/net/udp{,6}: "sl local_address:port rem_address st tx_queue:rx_queue ...",
    // the port and the queues in hexadecimal.
    char wanted[8];
    // Port 53 becomes ":0035". The zero padding matters because the comparison below takes exactly
    // the last five characters of the address.
    std::snprintf(wanted, sizeof wanted, ":%04X", m_port);
    for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues;
            // The size test comes before the subtraction, which would wrap on a shorter field. The
            // table's heading line does not match and is skipped here too.
            if (!(fields >> slot >> local >> remote >> state >> queues) ||
                local.size() < 5 || local.compare(local.size() - 5, 5, wanted) != 0) {
                continue;
            }
            const std::size_t colon = queues.find(':');
            if (colon != std::string::npos) {
                // A field of "00000000:00000300" gives 0x300, or 768. The first row with this port
                // decides, whatever its address, and the IPv4 table is read before the IPv6 one.
                return std::stoul(queues.substr(colon + 1), nullptr, 16);
            }
        }
    }
    return 0;
}

// May be called again, as the destructor does: each part resets its member and is skipped the next
// time. The channel has to be closed before the wait, since the child sits in recv until then.
void AccountSocket::Close() {
    if (m_channel >= 0) {
        ::close(m_channel);  // the child reads the end and exits
        m_channel = -1;
    }
    if (m_child > 0) {
        int status = 0;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
    }
    m_port = 0;
}

uid_t AccountSocket::NobodyUid() {
    const passwd* entry = ::getpwnam("nobody");
    return entry != nullptr ? entry->pw_uid : 65534;
}

// Looks the account up first, so an existing one needs neither root nor a name of the permitted
// letters.
std::optional<AccountSocket::Ids> AccountSocket::SystemAccount(const std::string& name) {
    if (const passwd* entry = ::getpwnam(name.c_str()); entry != nullptr) {
        return Ids{entry->pw_uid, entry->pw_gid};
    }
    // The name becomes part of a shell command, so anything but lower-case letters and dashes is
    // refused before that.
    if (::geteuid() != 0 || name.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") !=
                                std::string::npos) {
        return std::nullopt;
    }
    // As the package makes its own; quiet, and nothing when it exists.
    const std::string command = "adduser --quiet --system --group --no-create-home --home /nonexistent " +
                                name + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    // adduser picks the ids itself, so they are read back from the account database.
    if (const passwd* entry = ::getpwnam(name.c_str()); entry != nullptr) {
        return Ids{entry->pw_uid, entry->pw_gid};
    }
    return std::nullopt;
}

std::optional<AccountSocket::Ids> AccountSocket::ServiceAccount() {
    return SystemAccount("pylonwatch");
}

gid_t AccountSocket::NobodyGid() {
    // Looks up the group by its own name instead of taking the gid from the passwd entry of
    // nobody.
    const group* entry = ::getgrnam("nogroup");
    return entry != nullptr ? entry->gr_gid : 65534;
}
