#pragma once

#include <cstdint>
#include <optional>

// The user's own idea of a low battery, besides what the UPS says: on
// battery, a charge at or below chargePercent or a runtime at or below
// runtimeSec counts as battery low. Unset: that figure is not judged.
struct LowThresholds {
    std::optional<int> chargePercent;
    std::optional<int> runtimeSec;
};

// Whether the figures a UPS reports are low by the thresholds. A figure the
// UPS does not report (nullopt), and a runtime of 0, which UPower and several
// NUT drivers give for "unknown", never count as low: a needless power-off is
// worse than waiting for the UPS's own low battery.
inline bool IsLowByThresholds(const LowThresholds& thresholds,
                              std::optional<double> chargePercent,
                              std::optional<std::int64_t> runtimeSec) {
    if (thresholds.chargePercent && chargePercent &&
        *chargePercent <= static_cast<double>(*thresholds.chargePercent)) {
        return true;
    }
    return thresholds.runtimeSec && runtimeSec && *runtimeSec > 0 &&
           *runtimeSec <= static_cast<std::int64_t>(*thresholds.runtimeSec);
}
