#pragma once

#include <sys/types.h>

#include <optional>

// Who sent a request that the request policy took, as far as the answer
// depends on it.
struct AskerRights {
    // The sending socket's account; nothing when it was gone or unknown.
    std::optional<uid_t> account;
    // Whether that account may change the settings: only then are the
    // settings read whole (see WithoutSecrets).
    bool mayChange = true;
};
