#include "service/requests/PortHolder.h"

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
