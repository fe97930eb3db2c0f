#pragma once

#include <netinet/in.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "link/SocketOwner.h"

// Which requests on the service port the service takes, by the account that
// owns the sending socket (asked of the kernel): the service's own, root,
// and for a service run for the whole machine the members of the group
// `pylonwatch`. A request from another account's socket is dropped, except
// that the service for the whole machine answers every account's requests
// that only read, so that any user's window shows its state. A
// sender's socket that is already gone cannot be told from another
// account's: a request that only reads (settings, event log, the monitor's
// announcement) is still answered, since the answers go to the monitor's
// own ports; one that changes something (settings, clearing the event log,
// a host query) is dropped. A window's report of its session end is about
// its own account: it needs a known owner, who for the service of the whole
// machine may be any account.
class RequestPolicy {
public:
    static constexpr const char* kGroup = "pylonwatch";

    // systemWide: members of group (kGroup) are allowed as well.
    explicit RequestPolicy(bool systemWide, uid_t ownUid = ::geteuid(), std::string group = kGroup);

    struct Decision {
        bool take = false;
        std::string why;  // for the log when dropped
        std::optional<uid_t> uid;  // the sending socket's owner, when known
        // Whether that account may change the service's settings.
        bool mayChange = false;
    };
    // sender: the request's source; the request came in on 127.0.0.1:13012.
    Decision Decide(std::int32_t code, const sockaddr_in& sender);
    // Called once per drain of the port: forgets the senders' sockets, so
    // that within a drain the owner of a sender's port is asked of the
    // kernel once for its reads (a flood from one socket costs one question
    // per drain, not one per datagram; a change is always asked afresh), and
    // what was learnt of accounts once it is
    // kMembersKept old, so that a change of the group's members counts
    // within that time without reading the group file for every drain.
    void Forget(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now()) {
        m_senders.clear();
        if (now - m_allowedSince >= kMembersKept) {
            m_allowed.clear();
            m_allowedSince = now;
        }
    }
    static constexpr std::chrono::seconds kMembersKept{1};

    // Whether a request changes something in the service.
    static bool Changes(std::int32_t code);
    // Whether a request speaks for its sender's account (a window's report
    // of its own session end): taken only from a socket whose owner is
    // known, and for the service of the whole machine from any account.
    static bool SpeaksForItsAccount(std::int32_t code);
    // Whether uid is allowed, by the rule above.
    bool Allowed(uid_t uid);

private:
    SocketOwner m_owners;
    sockaddr_in m_receiver{};
    bool m_systemWide;
    uid_t m_ownUid;
    std::string m_group;
    std::map<uid_t, bool> m_allowed;
    std::chrono::steady_clock::time_point m_allowedSince{};
    // Sender's address and port -> its socket's owner, for this drain.
    std::map<std::uint64_t, SocketOwner::Owner> m_senders;
};

// "uid (name)", or the number alone when the account has no name.
std::string AccountText(uid_t uid);
