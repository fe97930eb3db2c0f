#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "link/SenderCheck.h"
#include "status/NoticeQueue.h"

// The status socket's receiving side: reads waiting datagrams in batches (one
// recvmmsg per wake-up), drops what the window would not use before it costs
// a queue entry (datagrams from another machine, codes the window does not
// handle, senders the SenderCheck does not believe), queues the rest, and
// notices when notices were lost (the kernel's drop count of the socket, or
// the queue's budget). No window, no Qt: the window's socket notifier calls
// ReadBatch and its tick takes the queue.
class NoticeIntake {
public:
    // Datagrams one wake-up reads at most.
    static constexpr std::size_t kBatch = 64;

    // fd: the status socket, bound to port on 127.0.0.1; it stays the
    // caller's. checkSenders false: every local sender is taken (tests of the
    // queue alone).
    NoticeIntake(int fd, std::uint16_t port, bool checkSenders = true);
    ~NoticeIntake();
    NoticeIntake(const NoticeIntake&) = delete;
    NoticeIntake& operator=(const NoticeIntake&) = delete;

    // Reads what is waiting, at most kBatch datagrams. Returns how many were
    // read (queued or dropped); 0 when nothing waited.
    std::size_t ReadBatch();
    // Reads batches until nothing waits or maxBatches were read. True when
    // the socket was found empty.
    bool ReadWaiting(std::size_t maxBatches);

    NoticeQueue& Queue() { return m_queue; }
    SenderCheck& Senders() { return m_senders; }

    // True once after notices were lost since the last call: the kernel
    // dropped datagrams for a full socket, or the queue was full.
    bool TakeLoss();

    // Why datagrams were dropped, counted since the start.
    struct Counts {
        std::uint64_t taken = 0;     // queued
        std::uint64_t junk = 0;      // another machine, a code not handled, too short
        std::uint64_t senders = 0;   // sender not believed
        std::uint64_t overflow = 0;  // queue full
    };
    const Counts& counts() const { return m_counts; }

    // Whether the window handles a datagram with this code.
    static bool Handled(std::int32_t code);

private:
    void Take(std::span<const std::uint8_t> bytes, const sockaddr_in& sender);
    std::uint32_t KernelDrops() const;

    int m_fd;
    bool m_checkSenders;
    SenderCheck m_senders;
    NoticeQueue m_queue;
    Counts m_counts;
    bool m_queueLost = false;
    std::uint32_t m_kernelDrops = 0;

    // One slot per datagram of a batch, each large enough for any datagram.
    // The memory is not touched ahead: only the pages datagrams land in take
    // room.
    std::unique_ptr<std::uint8_t[]> m_slots;
    std::array<mmsghdr, kBatch> m_messages{};
    std::array<iovec, kBatch> m_vectors{};
    std::array<sockaddr_in, kBatch> m_senderAddresses{};
};
