#include "link/SenderCheck.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"

SenderCheck::SenderCheck(std::uint16_t receiverPort, uid_t ownUid) : m_ownUid(ownUid) {
    m_receiver.sin_family = AF_INET;
    m_receiver.sin_port = htons(receiverPort);
    m_receiver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

void SenderCheck::SetReceiverPort(std::uint16_t port) {
    m_receiver.sin_port = htons(port);
    Forget();
}

void SenderCheck::Forget() {
    m_haveLast = false;
    m_serviceHolder.reset();
}

bool SenderCheck::Believed(uid_t uid) {
    if (uid == m_ownUid || uid == 0) {
        return true;
    }
    if (!m_serviceHolder) {
        in_addr loopback{};
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        m_serviceHolder = m_owners.OfUdpBound(loopback, SERVICE_PORT);
        // An account keeps its uid: once found, the password database is not
        // read again at every batch of the system service's notices.
        if (!m_serviceAccount) {
            m_serviceAccount = SystemServiceUid();
        }
    }
    // Whoever holds the service port while no service runs would be believed
    // too; so only the system service's own account is, and only while it or
    // root holds the port (systemd's socket unit binds it as root and hands it
    // to the service, which sends from a socket of its own).
    return m_serviceHolder->found() && (m_serviceHolder->uid == uid || m_serviceHolder->uid == 0) &&
           m_serviceAccount && *m_serviceAccount == uid;
}

SenderCheck::Verdict SenderCheck::Check(const sockaddr_in& sender) {
    if (m_haveLast && m_last.sin_addr.s_addr == sender.sin_addr.s_addr &&
        m_last.sin_port == sender.sin_port) {
        return m_lastVerdict;
    }
    // Stays Unknown when the sender is not IPv4 or no owner is found; that verdict is kept for the
    // batch too.
    Verdict verdict = Verdict::Unknown;
    if (sender.sin_family == AF_INET) {
        const SocketOwner::Owner owner = m_owners.OfUdpSender(sender, m_receiver);
        if (owner.found()) {
            verdict = Believed(owner.uid) ? Verdict::Trusted : Verdict::Foreign;
        }
    }
    m_haveLast = true;
    m_last = sender;
    m_lastVerdict = verdict;
    return verdict;
}

void SenderCheck::CountDropped(Verdict verdict) {
    if (verdict == Verdict::Foreign) {
        ++m_foreign;
    } else if (verdict == Verdict::Unknown) {
        ++m_unknown;
    }
}

std::optional<std::string> SenderCheck::DueReport(std::chrono::steady_clock::time_point now) {
    // The totals are never reset: with 7 counted and 5 already reported, this line covers 2.
    const std::uint64_t foreign = m_foreign - m_reportedForeign;
    const std::uint64_t unknown = m_unknown - m_reportedUnknown;
    // Drops inside the interval are not lost but go into the next line; the first report has no
    // wait.
    if (foreign + unknown == 0 || (m_lastReport && now - *m_lastReport < kReportInterval)) {
        return std::nullopt;
    }
    m_lastReport = now;
    m_reportedForeign = m_foreign;
    m_reportedUnknown = m_unknown;
    return "dropped " + std::to_string(foreign + unknown) + " datagrams on port " +
           std::to_string(ntohs(m_receiver.sin_port)) + ": " + std::to_string(foreign) +
           " sent by another account's socket, " + std::to_string(unknown) +
           " by a socket that could not be found";
}
