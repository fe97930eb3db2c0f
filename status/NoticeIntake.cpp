/*
 * Moves datagrams from the socket into the notice queue without blocking. The constructor ties
 * each message header to its own slot and address; ReadBatch fills them and hands each datagram to
 * Take, which filters, queues and counts it. The next batch overwrites the slots, which works
 * because the queue copies the bytes. Loss is followed separately, through the queue's flag and
 * the kernel's drop counter, until TakeLoss reports it.
 */
#include "status/NoticeIntake.h"

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>

#include <cerrno>

#include "link/LocalSender.h"
#include "link/OwnCodes.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"

namespace {

// Larger than any UDP datagram over IPv4.
constexpr std::size_t kSlotSize = 65536;

}  // namespace

NoticeIntake::NoticeIntake(int fd, std::uint16_t port, bool checkSenders)
    : m_fd(fd),
      m_checkSenders(checkSenders),
      m_senders(port),
      m_slots(std::make_unique_for_overwrite<std::uint8_t[]>(kBatch * kSlotSize)) {
    for (std::size_t i = 0; i < kBatch; ++i) {
        m_vectors[i] = {m_slots.get() + i * kSlotSize, kSlotSize};
        m_messages[i].msg_hdr.msg_iov = &m_vectors[i];
        m_messages[i].msg_hdr.msg_iovlen = 1;
        m_messages[i].msg_hdr.msg_name = &m_senderAddresses[i];
    }
    // Drops before the window existed count as well: the counter starts at
    // zero with the socket.
}

NoticeIntake::~NoticeIntake() = default;

bool NoticeIntake::Handled(std::int32_t code) {
    switch (code) {
        case SVC_CONNECTION:
        case SVC_EVENT:
        case SVC_COUNTDOWN:
        case SVC_CLOSE_MONITOR:
        case SVC_GET_EVENT_LOG:
        case SVC_UPS_FIGURES:
        case SVC_UPS_IDENTITY:
        case SVC_POWER_OFF_FAILED:
            return true;
        default:
            return false;
    }
}

std::size_t NoticeIntake::ReadBatch() {
    if (m_fd < 0) {
        return 0;
    }
    // recvmmsg writes its results into these fields, so they are set again before each call; the
    // length must state the room for an address, not the size of the last one.
    for (std::size_t i = 0; i < kBatch; ++i) {
        m_messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        m_messages[i].msg_hdr.msg_flags = 0;
    }
    int got;
    do {
        got = ::recvmmsg(m_fd, m_messages.data(), kBatch, MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        return 0;
    }
    // A socket closed and replaced since the last batch is asked about anew.
    m_senders.Forget();
    for (int i = 0; i < got; ++i) {
        const std::size_t size = m_messages[i].msg_len;
        Take({m_slots.get() + static_cast<std::size_t>(i) * kSlotSize, size}, m_senderAddresses[i]);
    }
    return static_cast<std::size_t>(got);
}

bool NoticeIntake::ReadWaiting(std::size_t maxBatches) {
    for (std::size_t i = 0; i < maxBatches; ++i) {
        // A batch that is not full means the socket ran empty. With exactly 64 datagrams waiting
        // the first batch is full, so it takes a second one, reading 0, to find that out.
        if (ReadBatch() < kBatch) {
            return true;
        }
    }
    return false;
}

void NoticeIntake::Take(std::span<const std::uint8_t> bytes, const sockaddr_in& sender) {
    // The cheap checks first: junk costs no question to the kernel.
    if (bytes.size() < sizeof(std::int32_t) || !Handled(ServiceDatagram(bytes).code()) ||
        !IsLocalSender(sender)) {
        ++m_counts.junk;
        return;
    }
    if (m_checkSenders) {
        const SenderCheck::Verdict verdict = m_senders.Check(sender);
        if (verdict != SenderCheck::Verdict::Trusted) {
            m_senders.CountDropped(verdict);
            ++m_counts.senders;
            return;
        }
    }
    if (!m_queue.Push(bytes)) {
        ++m_counts.overflow;
        m_queueLost = true;
        return;
    }
    ++m_counts.taken;
}

std::uint32_t NoticeIntake::KernelDrops() const {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof info;
    // The kernel sets length to what it filled in, so the drop count is used only when the answer
    // reaches that far.
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_MEMINFO, info, &length) != 0 ||
        length < sizeof(std::uint32_t) * (SK_MEMINFO_DROPS + 1)) {
        return 0;
    }
    return info[SK_MEMINFO_DROPS];
}

bool NoticeIntake::TakeLoss() {
    const std::uint32_t drops = KernelDrops();
    // The kernel's counter is cumulative, so a change marks a loss, not a value above zero: going
    // from 0 to 3 reports once, and staying at 3 reports nothing more.
    const bool lost = m_queueLost || drops != m_kernelDrops;
    m_kernelDrops = drops;
    m_queueLost = false;
    return lost;
}
