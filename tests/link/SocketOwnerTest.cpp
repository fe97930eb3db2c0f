// The kernel names the account that owns a socket: the sender of a datagram,
// the holder of a UDP port, a TCP listener and the far end of a connection,
// for sockets of this account and of `nobody` (held by a child that dropped
// its ids), and nothing for a socket already closed. The answer's reader
// never reads past its buffer.
#include "link/SocketOwner.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"

namespace {

std::uint64_t InodeOf(int fd) {
    // The inode of a socket's descriptor is the number the kernel's socket listing gives for it,
    // so it tells two sockets of one account apart. A failed fstat gives 0, which the sender test
    // takes as "nothing to compare".
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

// Takes the port in host byte order, as LocalPort() and AccountSocket::port() are used here, and
// converts it. Passing an sin_port straight in would swap it twice.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

in_addr LoopbackAddress() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

const std::vector<std::uint8_t> kPayload = {5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

// Closed sends exactly as OwnAccount does; the two part only after the datagram has been received,
// when the Closed case shuts its socket before asking.
enum class Sender { OwnAccount, Nobody, Closed };
struct SenderCase {
    const char* name;
    Sender sender;
};

class UdpSenderOwner : public testing::TestWithParam<SenderCase> {};

// A datagram arrives; the kernel is asked who sent it.
TEST_P(UdpSenderOwner, NamesTheSendingSocketsAccount) {
    UdpSocket receiver;
    ASSERT_TRUE(receiver.Bind(0, INADDR_LOOPBACK));
    const std::uint16_t receiverPort = receiver.LocalPort();

    // Both possible senders are declared outside the switch because the socket must still be open
    // when the kernel is asked. One declared inside a case would be closed at the end of it and
    // the answer would be NotFound.
    std::optional<UdpSocket> own;
    std::unique_ptr<AccountSocket> nobody;
    // Stays 0 for Nobody, whose socket is checked by its account alone. For the other senders it
    // holds the inode to expect.
    std::uint64_t expectedInode = 0;
    uid_t expectedUid = ::getuid();
    switch (GetParam().sender) {
        case Sender::OwnAccount:
        case Sender::Closed:
            own.emplace();
            ASSERT_TRUE(own->Bind(0, INADDR_LOOPBACK));
            ASSERT_TRUE(own->SendTo(kPayload, "127.0.0.1", receiverPort));
            expectedInode = InodeOf(own->fd());
            break;
        case Sender::Nobody:
            nobody = std::make_unique<AccountSocket>(
                AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), AccountSocket::Kind::Udp);
            ASSERT_TRUE(nobody->IsOpen());
            ASSERT_TRUE(nobody->SendTo(kPayload, receiverPort));
            expectedUid = AccountSocket::NobodyUid();
            break;
    }
    // The datagram must be in the queue before ReceiveFrom, and it must be received before the
    // Closed case shuts its sender, as the sender's address comes from it.
    ASSERT_TRUE(receiver.WaitReadable(std::chrono::seconds(5)));
    std::uint8_t buffer[64];
    const auto received = receiver.ReceiveFrom(buffer);
    ASSERT_TRUE(received);
    // The received address outlives the socket that it names, so the question can still be put,
    // but no socket is left to answer for it.
    if (GetParam().sender == Sender::Closed) {
        own->Close();
    }

    SocketOwner owners;
    ASSERT_TRUE(owners.IsOpen());
    const SocketOwner::Owner owner = owners.OfUdpSender(received->sender, Loopback(receiverPort));
    // Returns early because uid and inode mean nothing without a Found status.
    if (GetParam().sender == Sender::Closed) {
        EXPECT_EQ(owner.status, SocketOwner::Status::NotFound);
        return;
    }
    ASSERT_EQ(owner.status, SocketOwner::Status::Found);
    EXPECT_EQ(owner.uid, expectedUid);
    if (expectedInode != 0) {
        EXPECT_EQ(owner.inode, expectedInode);
    }
    // Sender and receiver are both on loopback and, for OwnAccount, belong to the same account. A
    // lookup with the two addresses mixed up would find the receiver and still give the right uid,
    // so only the inode shows the mistake.
    EXPECT_NE(owner.inode, InodeOf(receiver.fd())) << "the receiver is not the sender";
}

// clang-format off
const SenderCase kSenders[] = {
    {"OwnAccount", Sender::OwnAccount},
    {"Nobody",     Sender::Nobody},
    {"Closed",     Sender::Closed},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Senders, UdpSenderOwner, testing::ValuesIn(kSenders),
                         [](const auto& info) { return info.param.name; });

// Who holds a UDP port: a socket on the address itself or on all addresses.
TEST(SocketOwnerTest, NamesTheHolderOfAUdpPort) {
    SocketOwner owners;
    AccountSocket nobody(AccountSocket::NobodyUid(), AccountSocket::NobodyGid(),
                         AccountSocket::Kind::Udp, 0, INADDR_ANY);
    ASSERT_TRUE(nobody.IsOpen());
    UdpSocket own;
    ASSERT_TRUE(own.Bind(0, INADDR_LOOPBACK));

    const SocketOwner::Owner ofNobody = owners.OfUdpBound(LoopbackAddress(), nobody.port());
    ASSERT_EQ(ofNobody.status, SocketOwner::Status::Found);
    EXPECT_EQ(ofNobody.uid, AccountSocket::NobodyUid());

    const SocketOwner::Owner ofOwn = owners.OfUdpBound(LoopbackAddress(), own.LocalPort());
    ASSERT_EQ(ofOwn.status, SocketOwner::Status::Found);
    EXPECT_EQ(ofOwn.uid, ::getuid());
    EXPECT_EQ(ofOwn.inode, InodeOf(own.fd()));

    // The port is noted while the socket is still open, since the number is needed for the
    // question after Close.
    const std::uint16_t freed = own.LocalPort();
    own.Close();
    EXPECT_EQ(owners.OfUdpBound(LoopbackAddress(), freed).status, SocketOwner::Status::NotFound);
}

// A TCP server: its listening socket, and the far end of a connection to it.
TEST(SocketOwnerTest, NamesTheAccountOfATcpServer) {
    SocketOwner owners;
    AccountSocket nobody(AccountSocket::NobodyUid(), AccountSocket::NobodyGid(),
                         AccountSocket::Kind::TcpListener);
    ASSERT_TRUE(nobody.IsOpen());

    const std::vector<SocketOwner::Owner> listeners =
        owners.TcpListeners(LoopbackAddress(), nobody.port());
    // Exactly one entry is required before listeners[0] is read; with an empty list the index
    // would be out of range.
    ASSERT_EQ(listeners.size(), 1U);
    EXPECT_EQ(listeners[0].status, SocketOwner::Status::Found);
    EXPECT_EQ(listeners[0].uid, AccountSocket::NobodyUid());

    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in server = Loopback(nobody.port());
    // Connect returns once the kernel has completed the handshake from the listen queue, so the
    // connection exists without this test waiting for the server to accept it.
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&server), sizeof server), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The kernel chose the client's port during connect. It has to be read back, because the far
    // end is identified by both addresses of the connection.
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length), 0);
    // The addresses are given as the client sees them, its own first. The socket being looked for
    // holds the same pair the other way round.
    const SocketOwner::Owner peer = owners.OfTcpPeer(local, server);
    ASSERT_EQ(peer.status, SocketOwner::Status::Found);
    EXPECT_EQ(peer.uid, AccountSocket::NobodyUid());
    ::close(client);

    const std::uint16_t freed = nobody.port();
    nobody.Close();
    // A port without a listener gives an empty list, not an entry with status NotFound.
    EXPECT_TRUE(owners.TcpListeners(LoopbackAddress(), freed).empty());
}

// An IPv6 listener on all addresses takes IPv4 connections too, so it counts
// for 127.0.0.1; one on another IPv4 address does not.
TEST(SocketOwnerTest, ListsEveryListenerThatTakesTheAddress) {
    // IPV6_V6ONLY is left at the system's default. The test relies on that being off, as it
    // normally is on Linux; with it on, this socket would take no IPv4 connections and wouldn't
    // count for 127.0.0.1.
    const int v6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v6, 0);
    sockaddr_in6 any6{};
    any6.sin6_family = AF_INET6;
    any6.sin6_addr = in6addr_any;
    // The port is still 0 here, so the kernel picks one; getsockname below writes it back into the
    // same structure.
    ASSERT_EQ(::bind(v6, reinterpret_cast<sockaddr*>(&any6), sizeof any6), 0);
    ASSERT_EQ(::listen(v6, 1), 0);
    socklen_t length = sizeof any6;
    ASSERT_EQ(::getsockname(v6, reinterpret_cast<sockaddr*>(&any6), &length), 0);
    const std::uint16_t port = ntohs(any6.sin6_port);

    SocketOwner owners;
    const std::vector<SocketOwner::Owner> listeners = owners.TcpListeners(LoopbackAddress(), port);
    ASSERT_EQ(listeners.size(), 1U);
    EXPECT_EQ(listeners[0].uid, ::getuid());
    // The uid alone would fit other sockets of this account; the inode proves that the entry is
    // the IPv6 socket made above.
    EXPECT_EQ(listeners[0].inode, InodeOf(v6));

    in_addr elsewhere{};
    elsewhere.s_addr = htonl(0x7F000002);  // 127.0.0.2: the IPv6 socket still takes it
    EXPECT_EQ(owners.TcpListeners(elsewhere, port).size(), 1U);
    ::close(v6);
}

// A socket of another account that shares a UDP port (both asked for
// SO_REUSEADDR) is listed beside this one whenever it takes datagrams to
// 127.0.0.1: bound to it, to every IPv4 address or to every address.
struct SharerCase {
    const char* name;
    AccountSocket::Kind kind;
    std::uint32_t address;  // host byte order; not used for IPv6
    // Sets the expected number of sockets: two when the sharer takes them, otherwise only this
    // account's own.
    bool takes127;          // it takes datagrams to 127.0.0.1
};

class UdpSharers : public testing::TestWithParam<SharerCase> {};

TEST_P(UdpSharers, AreListedWithTheirAccountWhileTheyTakeTheAddress) {
    const SharerCase& c = GetParam();
    const int own = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(own, 0);
    const int on = 1;
    // Must be set before bind, and on both sockets. Without it here, the sharer's bind to the same
    // or to every address would fail with EADDRINUSE.
    ASSERT_EQ(::setsockopt(own, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
    sockaddr_in local = Loopback(0);
    ASSERT_EQ(::bind(own, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    ASSERT_EQ(::getsockname(own, reinterpret_cast<sockaddr*>(&local), &length), 0);
    const std::uint16_t port = ntohs(local.sin_port);

    auto sharer = std::make_unique<AccountSocket>(
        AccountSocket::NobodyUid(), AccountSocket::NobodyGid(), c.kind, port, c.address);
    ASSERT_TRUE(sharer->IsOpen());
    // Confirms that the sharer really got the shared port. On another port, the case that expects
    // it not to be listed would pass for the wrong reason.
    ASSERT_EQ(sharer->port(), port);

    SocketOwner owners;
    std::vector<SocketOwner::Owner> found = owners.UdpSockets(LoopbackAddress(), port);
    ASSERT_EQ(found.size(), c.takes127 ? 2U : 1U);
    // The list's order isn't relied on, so each socket is looked for in the whole list by inode
    // and account together.
    bool sawOwn = false, sawSharer = false;
    for (const SocketOwner::Owner& owner : found) {
        ASSERT_EQ(owner.status, SocketOwner::Status::Found);
        sawOwn = sawOwn || (owner.inode == InodeOf(own) && owner.uid == ::getuid());
        sawSharer = sawSharer || (owner.inode != InodeOf(own) &&
                                  owner.uid == AccountSocket::NobodyUid());
    }
    EXPECT_TRUE(sawOwn);
    EXPECT_EQ(sawSharer, c.takes127);
    // Another port is another matter.
    for (const SocketOwner::Owner& owner : owners.UdpSockets(LoopbackAddress(), port + 1)) {
        EXPECT_NE(owner.inode, InodeOf(own));
    }

    sharer->Close();
    found = owners.UdpSockets(LoopbackAddress(), port);
    ASSERT_EQ(found.size(), 1U);
    // The one left must be this account's own. A count of 1 would also fit a list that had dropped
    // the wrong socket.
    EXPECT_EQ(found[0].inode, InodeOf(own));
    ::close(own);
    EXPECT_TRUE(owners.UdpSockets(LoopbackAddress(), port).empty());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, UdpSharers, testing::Values(
    SharerCase{"OnTheSameAddress",  AccountSocket::Kind::UdpShared,  INADDR_LOOPBACK, true},
    SharerCase{"OnEveryIpv4Address", AccountSocket::Kind::UdpShared, INADDR_ANY,      true},
    SharerCase{"OnEveryIpv6Address", AccountSocket::Kind::Udp6Shared, 0,              true},
    SharerCase{"OnAnotherAddress",  AccountSocket::Kind::UdpShared,  0x7F000002,      false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// --- Reading the kernel's answer -------------------------------------------

std::vector<std::uint8_t> Message(std::uint16_t type, std::uint32_t sequence,
                                  const std::vector<std::uint8_t>& payload,
                                  std::optional<std::uint32_t> claimedLength = {}) {
    nlmsghdr header{};
    // Without claimedLength this is the 16-byte header plus the payload, not counting padding. A
    // test passes its own value to make the header lie, such as 4096 for a message of 88 bytes, or
    // 8, which is less than the header itself.
    header.nlmsg_len = claimedLength.value_or(NLMSG_LENGTH(payload.size()));
    header.nlmsg_type = type;
    header.nlmsg_seq = sequence;
    std::vector<std::uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Netlink messages start on 4-byte boundaries, so the buffer is padded for Joined to put
    // another behind it. A payload of 2 bytes claims 18 but fills 20.
    bytes.resize(NLMSG_ALIGN(bytes.size()));
    return bytes;
}

// Makes the body of one socket entry on 127.0.0.1. Port and address go in network byte order, uid
// and inode in the host's, as the kernel writes them.
std::vector<std::uint8_t> DiagPayload(std::uint16_t port, std::uint32_t uid, std::uint32_t inode) {
    inet_diag_msg message{};
    message.idiag_family = AF_INET;
    message.id.idiag_sport = htons(port);
    // An IPv4 address uses only the first of the four words; the rest stay zero.
    message.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    message.idiag_uid = uid;
    message.idiag_inode = inode;
    std::vector<std::uint8_t> bytes(sizeof message);
    std::memcpy(bytes.data(), &message, sizeof message);
    return bytes;
}

// The kernel's negative errno for error; INT_MIN stays itself.
std::vector<std::uint8_t> ErrorPayload(int error) {
    nlmsgerr failure{};
    // Negating INT_MIN would overflow, which is undefined for a signed int. It is passed through
    // to show that the reader copes with it: the table expects EPROTO.
    failure.error = error == INT_MIN ? INT_MIN : -error;
    std::vector<std::uint8_t> bytes(sizeof failure);
    std::memcpy(bytes.data(), &failure, sizeof failure);
    return bytes;
}

// Puts several messages into one buffer, as the kernel may do in a single answer. Each part except
// the last must end on a 4-byte boundary, which Message sees to.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

struct AnswerCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    SocketOwner::Chunk chunk;
    // Checked for every outcome, damage included: in SecondMessageCut the whole first socket is
    // still counted although the second one is cut.
    std::size_t entries;
    // Compared only when the chunk is Done, so the value in the other rows has no effect.
    int error;
};

class AnswerReading : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerReading, ReadsOnlyWhatTheBufferHolds) {
    const AnswerCase& c = GetParam();
    // The bytes sit in a buffer of their exact size, so a read past them is
    // caught by the sanitizer build.
    const auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size() + (c.bytes.empty() ? 1 : 0));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!c.bytes.empty()) {
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    }
    std::vector<SocketOwner::Entry> entries;
    // Starts at a value that no row expects, so a Done answer with error 0 passes only if the
    // reader has set it.
    int error = -1;
    // The 7 is the sequence number of the question. Messages in the table carry it too, except in
    // EarlierQuestionSkipped, where the entry has 6 and must not be counted.
    EXPECT_EQ(SocketOwner::ReadAnswer(std::span(exact.get(), c.bytes.size()), 7, entries, error),
              c.chunk);
    EXPECT_EQ(entries.size(), c.entries);
    if (c.chunk == SocketOwner::Chunk::Done) {
        EXPECT_EQ(error, c.error);
    }
}

// Stands above the table because the table copies it at start-up, and objects in one file are
// initialised in the order they are defined. It is 88 bytes long, a 16-byte header and a 72-byte
// entry, so HeaderCut keeps 10 of the header's 16 bytes and SecondMessageCut leaves 84 of the
// second message's 88.
const auto kSocket = Message(SOCK_DIAG_BY_FAMILY, 7, DiagPayload(4000, 1000, 55));
// Ends a listing; its four bytes are a zero status, hence error 0 in the rows that end with it.
const auto kDone = Message(NLMSG_DONE, 7, {0, 0, 0, 0});
// clang-format off
const AnswerCase kAnswers[] = {
    {"OneSocket",            kSocket,                                             SocketOwner::Chunk::More,    1, 0},
    {"TwoSocketsThenDone",   Joined({kSocket, kSocket, kDone}),                   SocketOwner::Chunk::Done,    2, 0},
    {"NoSuchSocket",         Message(NLMSG_ERROR, 7, ErrorPayload(ENOENT)),       SocketOwner::Chunk::Done,    0, ENOENT},
    {"EarlierQuestionSkipped", Joined({Message(SOCK_DIAG_BY_FAMILY, 6, DiagPayload(1, 2, 3)), kDone}),
                                                                                  SocketOwner::Chunk::Done,    0, 0},
    {"ErrorOutOfRange",      Message(NLMSG_ERROR, 7, ErrorPayload(INT_MIN)),      SocketOwner::Chunk::Done,    0, EPROTO},
    {"Empty",                {},                                                  SocketOwner::Chunk::More,    0, 0},
    {"HeaderCut",            std::vector<std::uint8_t>(kSocket.begin(), kSocket.begin() + 10),
                                                                                  SocketOwner::Chunk::Damaged, 0, 0},
    {"LengthPastTheBuffer",  Message(SOCK_DIAG_BY_FAMILY, 7, DiagPayload(1, 2, 3), 4096),
                                                                                  SocketOwner::Chunk::Damaged, 0, 0},
    {"LengthBelowHeader",    Message(SOCK_DIAG_BY_FAMILY, 7, {}, 8),              SocketOwner::Chunk::Damaged, 0, 0},
    {"SocketCut",            Message(SOCK_DIAG_BY_FAMILY, 7, {1, 2, 3, 4}),       SocketOwner::Chunk::Damaged, 0, 0},
    {"ErrorCut",             Message(NLMSG_ERROR, 7, {1, 2}),                     SocketOwner::Chunk::Damaged, 0, 0},
    {"SecondMessageCut",     Joined({kSocket, std::vector<std::uint8_t>(kSocket.begin(), kSocket.end() - 4)}),
                                                                                  SocketOwner::Chunk::Damaged, 1, 0},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Answers, AnswerReading, testing::ValuesIn(kAnswers),
                         [](const auto& info) { return info.param.name; });

}  // namespace
