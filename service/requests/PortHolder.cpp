#include "service/requests/PortHolder.h"

#include <pwd.h>

#include <vector>

HeldPort ForPortHolder(std::optional<uid_t> holder, uid_t own,
                       std::optional<uid_t> serviceAccount) {
    if (!holder) {
        return HeldPort::Fail;
    }
    if (*holder == 0 || *holder == own || (serviceAccount && *holder == *serviceAccount)) {
        return HeldPort::StepAside;
    }
    return HeldPort::Fail;
}

std::optional<uid_t> ServiceAccountUid(const char* name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return found->pw_uid;
}
