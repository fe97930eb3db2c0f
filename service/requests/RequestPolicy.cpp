#include "service/requests/RequestPolicy.h"

#include <arpa/inet.h>
#include <pwd.h>

#include <utility>
#include <vector>

#include "link/OwnCodes.h"
#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"

std::string AccountText(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* found = nullptr;
    std::string text = std::to_string(uid);
    if (::getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        text += std::string(" (") + found->pw_name + ")";
    }
    return text;
}

RequestPolicy::RequestPolicy(bool systemWide, uid_t ownUid, std::string group)
    : m_systemWide(systemWide), m_ownUid(ownUid), m_group(std::move(group)) {
    m_receiver.sin_family = AF_INET;
    m_receiver.sin_port = htons(SERVICE_PORT);
    m_receiver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

bool RequestPolicy::Changes(std::int32_t code) {
    return code == SVC_PUT_SETTINGS || code == SVC_CLEAR_EVENT_LOG || code == SVC_QUERY_HOSTS;
}

bool RequestPolicy::SpeaksForItsAccount(std::int32_t code) { return code == SVC_SESSION_END; }

bool RequestPolicy::Allowed(uid_t uid) {
    if (uid == m_ownUid || uid == 0) {
        return true;
    }
    if (!m_systemWide) {
        return false;
    }
    const auto known = m_allowed.find(uid);
    if (known != m_allowed.end()) {
        return known->second;
    }
    const bool member = IsMemberOfGroup(uid, m_group.c_str());
    m_allowed.emplace(uid, member);
    return member;
}

RequestPolicy::Decision RequestPolicy::Decide(std::int32_t code, const sockaddr_in& sender) {
    const std::uint64_t key =
        (static_cast<std::uint64_t>(sender.sin_addr.s_addr) << 16) | sender.sin_port;
    auto known = m_senders.find(key);
    // A change, or a request that speaks for its account, is judged by the
    // socket that holds the port now: within a drain the port may have been
    // closed and taken by another account.
    if (known == m_senders.end() || Changes(code) || SpeaksForItsAccount(code)) {
        known = m_senders.insert_or_assign(key, m_owners.OfUdpSender(sender, m_receiver)).first;
    }
    const SocketOwner::Owner owner = known->second;
    if (owner.found()) {
        const bool allowed = Allowed(owner.uid);
        // The service for the whole machine shows its state to the window of
        // whoever is logged in; only changes need an allowed account.
        if (allowed || (m_systemWide && !Changes(code))) {
            return {true, {}, owner.uid, allowed};
        }
        return {false, "its socket belongs to account " + AccountText(owner.uid), owner.uid,
                false};
    }
    if (!Changes(code) && !SpeaksForItsAccount(code)) {
        return {true, {}, std::nullopt, false};
    }
    return {false,
            owner.status == SocketOwner::Status::NotFound
                ? "its socket was closed before it could be identified"
                : "its socket could not be identified",
            std::nullopt, false};
}
