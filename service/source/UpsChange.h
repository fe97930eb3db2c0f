#pragma once

// A change of the small state that a source of UPS state reports: the
// connection to where the state comes from, AC power, the battery, contact
// with the UPS itself, and a forced shutdown. The daemon turns each into
// notices and log records, the same way for every source.
enum class UpsChange {
    Connected,
    Disconnected,
    AcFailure,
    AcNormal,
    BatteryLow,
    BatteryNormal,
    UpsLost,
    UpsRecovered,
    ForcedShutdown,
};
