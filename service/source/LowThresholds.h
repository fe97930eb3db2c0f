#pragma once

#include <optional>

// The user's own limits below which a battery counts as low, before the UPS
// itself says so: a charge in percent and a runtime in seconds. Unset: off.
struct LowThresholds {
    std::optional<int> chargePercent;
    std::optional<int> runtimeSec;
};

// Whether the figures are at or below a limit. A figure the UPS does not give
// never counts as low, nor does a limit that is not set.
inline bool IsBelowThresholds(const LowThresholds& limits, std::optional<int> chargePercent,
                              std::optional<int> runtimeSec) {
    return (limits.chargePercent && chargePercent && *chargePercent <= *limits.chargePercent) ||
           (limits.runtimeSec && runtimeSec && *runtimeSec <= *limits.runtimeSec);
}
