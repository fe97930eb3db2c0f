#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "link/SocketOwner.h"

// Who the service is, as far as the window is concerned. The service port
// 127.0.0.1:13012 takes one holder, and any account may take it while no
// service runs; the window believes the holder only when it is root, the
// window's own account, or the account the system service runs as, named
// `pylonwatch` (looked up by name, as the system unit names it).
constexpr const char* kServiceAccountName = "pylonwatch";
// The group whose members may change the system service's settings.
constexpr const char* kServiceGroupName = "pylonwatch";

// The uid of the account `pylonwatch`, nothing when there is none.
std::optional<uid_t> SystemServiceUid();
// Whether the window believes a holder of the service port of this account.
bool IsBelievedServiceAccount(uid_t holder, uid_t ownUid = ::geteuid());
// "'name' (uid N)", or "uid N" for an account without a name.
std::string AccountDescription(uid_t uid);
// An account's name, or its number when it has none.
std::string UserNameOf(uid_t uid);

// The holder of the service port, as the kernel names it now.
struct ServiceHolder {
    enum class Kind {
        None,      // no socket holds the port: no service runs
        Believed,  // root, this account or `pylonwatch`
        Foreign,   // another account: neither believed nor asked anything
        Unknown,   // the kernel could not be asked
    };
    Kind kind = Kind::Unknown;
    uid_t uid = 0;
    std::uint64_t inode = 0;  // tells a restarted service from the one before
    bool believed() const { return kind == Kind::Believed; }
};
ServiceHolder FindServiceHolder(SocketOwner& owners, uid_t ownUid = ::geteuid());
ServiceHolder FindServiceHolder(uid_t ownUid = ::geteuid());

// Whether the service that holds the port takes changes (settings, clearing
// its log, a host query) from this account: its own service always, root
// everywhere, and the system service (run as `pylonwatch` or root) from the
// members of the group `pylonwatch`. memberOfGroup: whether this account is
// one, as the group database says now.
bool ServiceTakesChanges(const ServiceHolder& holder, uid_t ownUid, bool memberOfGroup);
// Whether the account uid belongs to the group named groupName (its primary
// group or a supplementary one), as the group database says now.
bool IsMemberOfGroup(uid_t uid, const char* groupName);

// Why the service would not take a change from this account, in words for
// the user, with how to get the right; empty when it would, or when no
// service runs (the change then reaches no one, as ever). Said before
// anything is sent, so that no change is dropped in silence.
std::string ChangeRefusal(const ServiceHolder& holder, uid_t ownUid, bool memberOfGroup);
// The same for the holder of the port now and this process's account.
std::string ChangeRefusalNow();
// Tests only: ChangeRefusalNow judges for this account instead of the
// process's own (nothing: the process's again).
void SetChangeAccountForTesting(std::optional<uid_t> uid);
// Why the window asks nothing of the holder of the service port, in words
// for its start-up warning; empty when the holder is believed.
std::string HolderNotBelieved(const ServiceHolder& holder);
