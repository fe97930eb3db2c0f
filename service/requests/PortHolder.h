#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// What a user's service does when another socket holds the service port. It
// steps aside, ending well so that systemd leaves it be, only for a holder
// that watches this machine rightly: root (systemd's socket unit of the
// system service), the system service's account, or its own account (its
// own service runs already). For any other holder, which a window must not
// believe, it fails and names the account, so that systemd tries again and
// the machine is watched once the port is free.
enum class HeldPort { StepAside, Fail };

// holder: the account owning the port's socket; nothing when the kernel
// could not tell. serviceAccount: the system service's account, looked up by
// name (SystemServiceUid), nothing when there is no such account.
HeldPort ForPortHolder(std::optional<uid_t> holder, uid_t own,
                       std::optional<uid_t> serviceAccount);
