#pragma once

#include <netinet/in.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "link/SocketOwner.h"

// Whether a datagram that came in on one of the program's loopback sockets
// was sent by an account the program believes: its own, root, or the
// account `pylonwatch` while it holds the service port 127.0.0.1:13012 (the
// service run for the whole machine; see ServiceAccount.h). The kernel names the
// sending socket's owner while that socket is open; a sender that is gone
// cannot be told from any other and is not believed.
class SenderCheck {
public:
    // receiverPort: the port the datagrams come in on, on 127.0.0.1.
    explicit SenderCheck(std::uint16_t receiverPort, uid_t ownUid = ::geteuid());

    // The socket was bound to another port (one the kernel gave).
    void SetReceiverPort(std::uint16_t port);

    enum class Verdict { Trusted, Foreign, Unknown };
    // The verdict on a sender. Within one batch (until Forget) the answer for
    // the last sender's address and port is kept, so a run of datagrams from
    // one socket costs one question to the kernel.
    Verdict Check(const sockaddr_in& sender);
    // Forgets the kept answers: the next Check asks the kernel again. Called
    // once per batch, so a socket closed and replaced between two batches is
    // asked about afresh.
    void Forget();

    // Counts a datagram dropped for its sender.
    void CountDropped(Verdict verdict);
    std::uint64_t Dropped() const { return m_foreign + m_unknown; }
    // A line for stderr about the datagrams dropped since the last one, at
    // most once per kReportInterval; nothing when none were dropped.
    std::optional<std::string> DueReport(std::chrono::steady_clock::time_point now);
    static constexpr std::chrono::minutes kReportInterval{1};

private:
    bool Believed(uid_t uid);

    SocketOwner m_owners;
    sockaddr_in m_receiver{};
    uid_t m_ownUid;
    // The last sender asked about in this batch and its verdict.
    bool m_haveLast = false;
    sockaddr_in m_last{};
    Verdict m_lastVerdict = Verdict::Unknown;
    // The service port's holder, once asked in this batch.
    std::optional<SocketOwner::Owner> m_serviceHolder;
    std::optional<uid_t> m_serviceAccount;  // `pylonwatch`: looked up with it until found

    std::uint64_t m_foreign = 0;
    std::uint64_t m_unknown = 0;
    std::uint64_t m_reportedForeign = 0;
    std::uint64_t m_reportedUnknown = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastReport;
};
