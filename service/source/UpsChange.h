#pragma once

// A change of the small state that a source of UPS state reports: the
// connection to where the state comes from, AC power, the battery, contact
// with the UPS itself, a forced shutdown and a battery calibration. The
// daemon turns each into notices, log records and shutdown decisions, the
// same way for every source (see ShutdownDecision).
enum class UpsChange {
    Connected,
    Disconnected,
    AcFailure,   // a reading says: on battery
    AcNormal,    // a reading says: on line power
    BatteryLow,  // the UPS says the battery is low, or it fell silent on battery
    BatteryNormal,
    UpsLost,
    UpsRecovered,
    ForcedShutdown,
    CalibrationStarted,  // the UPS discharges its battery on purpose
    CalibrationEnded,
    // After a resume from sleep: the first valid reading has been reported
    // in full (the changes before this one say how the UPS is now).
    FreshReading,
    // No reading for the dead time while on battery (after BatteryLow): the
    // UPS is taken for one about to switch off.
    SilentOnBattery,
};
