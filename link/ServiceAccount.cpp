/*
 * Turns the kernel's answer about who holds the service port into two judgements: whether the
 * window believes the holder, and whether a change from this account would be taken.
 * FindServiceHolder sorts the port's owner into a ServiceHolder; ServiceTakesChanges,
 * HolderNotBelieved and ChangeRefusal then work from that value without asking for the owner
 * again. ChangeRefusalNow runs the whole chain for the current process. Names and groups are
 * looked up at each call and not kept; the only state is the account set for tests.
 */
#include "link/ServiceAccount.h"

#include <arpa/inet.h>
#include <grp.h>
#include <pwd.h>

#include <vector>

#include "link/ServiceCodes.h"

std::optional<uid_t> SystemServiceUid() {
    // Holds the strings the entry points to, so it must outlive their use. An entry that does not
    // fit makes the lookup fail, which reads here as no account.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A name that does not exist is no error: the call returns 0 and leaves found null, so both
    // are tested.
    if (::getpwnam_r(kServiceAccountName, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}

bool IsBelievedServiceAccount(uid_t holder, uid_t ownUid) {
    // Settled before the password database is read, so only a third account costs a lookup.
    if (holder == 0 || holder == ownUid) {
        return true;
    }
    const std::optional<uid_t> service = SystemServiceUid();
    return service && *service == holder;
}

namespace {

// The account's name in the password database, nothing without one.
std::optional<std::string> PasswdName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr) {
        return std::nullopt;
    }
    // Copied, because pw_name points into the local buffer.
    return std::string(found->pw_name);
}

}  // namespace

std::string AccountDescription(uid_t uid) {
    const std::string number = "uid " + std::to_string(uid);
    if (const std::optional<std::string> name = PasswdName(uid)) {
        return "'" + *name + "' (" + number + ")";
    }
    return number;
}

std::string UserNameOf(uid_t uid) {
    const std::optional<std::string> name = PasswdName(uid);
    // An empty name falls back to the number too, so the adduser line in ChangeRefusal has an
    // argument.
    return name && !name->empty() ? *name : std::to_string(uid);
}

ServiceHolder FindServiceHolder(SocketOwner& owners, uid_t ownUid) {
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    const SocketOwner::Owner owner = owners.OfUdpBound(loopback, SERVICE_PORT);
    ServiceHolder holder;
    // "Nobody" and "could not ask" stay apart because ChangeRefusal lets a change pass for None
    // and refuses it for Unknown. Both return with uid still 0, which would read as root, so look
    // at kind before uid.
    switch (owner.status) {
        case SocketOwner::Status::NotFound:
            holder.kind = ServiceHolder::Kind::None;
            return holder;
        case SocketOwner::Status::Failed:
            holder.kind = ServiceHolder::Kind::Unknown;
            return holder;
        case SocketOwner::Status::Found:
            break;
    }
    holder.uid = owner.uid;
    holder.inode = owner.inode;
    holder.kind = IsBelievedServiceAccount(owner.uid, ownUid) ? ServiceHolder::Kind::Believed
                                                              : ServiceHolder::Kind::Foreign;
    return holder;
}

ServiceHolder FindServiceHolder(uid_t ownUid) {
    SocketOwner owners;
    return FindServiceHolder(owners, ownUid);
}

bool ServiceTakesChanges(const ServiceHolder& holder, uid_t ownUid, bool memberOfGroup) {
    // Comes first because uid means nothing for None and Unknown; even root gets false unless the
    // holder is believed.
    if (!holder.believed()) {
        return false;
    }
    if (ownUid == 0 || holder.uid == ownUid) {
        return true;
    }
    // Root's or `pylonwatch`'s: the system service, which takes changes
    // from the members of its group.
    return memberOfGroup;
}

bool IsMemberOfGroup(uid_t uid, const char* groupName) {
    std::vector<char> buffer(16384);
    group groupEntry{};
    group* foundGroup = nullptr;
    if (::getgrnam_r(groupName, &groupEntry, buffer.data(), buffer.size(), &foundGroup) != 0 ||
        foundGroup == nullptr) {
        return false;
    }
    const gid_t wanted = foundGroup->gr_gid;
    std::vector<char> userBuffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(uid, &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 ||
        foundUser == nullptr) {
        return false;
    }
    // The primary group stands in the password entry itself, so a match here spares the search for
    // supplementary groups.
    if (foundUser->pw_gid == wanted) {
        return true;
    }
    // Room on the way in, number of groups on the way out. With 70 groups the first call fails and
    // sets count to 70, and the second has room for them; if that fails as well, the answer is no.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(foundUser->pw_name, foundUser->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(foundUser->pw_name, foundUser->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    // Cuts the list to the groups filled in, say 3 of 64; the zeros left behind them would
    // otherwise match a group with gid 0.
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t gid : groups) {
        if (gid == wanted) {
            return true;
        }
    }
    return false;
}

std::string HolderNotBelieved(const ServiceHolder& holder) {
    switch (holder.kind) {
        case ServiceHolder::Kind::Believed:
        // Empty here as well, so an empty text alone does not show that a service runs.
        case ServiceHolder::Kind::None:
            return {};
        case ServiceHolder::Kind::Unknown:
            return "Pylonwatch cannot tell which account holds port 13012 on 127.0.0.1, where the "
                   "pylonwatch service listens, so it sends nothing there.";
        case ServiceHolder::Kind::Foreign:
            break;
    }
    return "Port 13012 on 127.0.0.1, where the pylonwatch service listens, is held by the "
           "account " +
           AccountDescription(holder.uid) +
           ", which is neither root, your own account nor the account pylonwatch. Pylonwatch "
           "sends it nothing and believes nothing it sends.";
}

std::string ChangeRefusal(const ServiceHolder& holder, uid_t ownUid, bool memberOfGroup) {
    // No service: nothing to refuse; the change is sent to no one, as a
    // change made while the service is down always was.
    if (holder.kind == ServiceHolder::Kind::None ||
        ServiceTakesChanges(holder, ownUid, memberOfGroup)) {
        return {};
    }
    switch (holder.kind) {
        case ServiceHolder::Kind::None:
            return {};
        case ServiceHolder::Kind::Unknown:
        case ServiceHolder::Kind::Foreign:
            return HolderNotBelieved(holder);
        // Reached only when the service runs under another account and this one is neither root
        // nor a member, so advice about the group fits.
        case ServiceHolder::Kind::Believed:
            break;
    }
    const std::string name = UserNameOf(ownUid);
    return "The pylonwatch service of this machine, run by the account " +
           AccountDescription(holder.uid) +
           ", takes changes only from root and the members of the group pylonwatch. Your "
           "account '" +
           name +
           "' is not one, so Pylonwatch sends it no changes.\n\nTo get the right, ask an "
           "administrator to add you to the group:\n    adduser " +
           name + " pylonwatch\nThe new group counts from your next login.";
}

namespace {
// Empty in normal running, when ChangeRefusalNow takes the effective uid.
std::optional<uid_t> g_changeAccount;
}  // namespace

void SetChangeAccountForTesting(std::optional<uid_t> uid) {
    g_changeAccount = uid;
}

std::string ChangeRefusalNow() {
    const uid_t own = g_changeAccount.value_or(::geteuid());
    const ServiceHolder holder = FindServiceHolder(own);
    // Asked only when it matters: the group database can be slow.
    const bool member = holder.believed() && holder.uid != own && own != 0 &&
                        IsMemberOfGroup(own, kServiceGroupName);
    // When the group was not asked, member is false without effect: ServiceTakesChanges decides
    // those cases before it reads it. With own and holder both 1000, the result is empty.
    return ChangeRefusal(holder, own, member);
}
