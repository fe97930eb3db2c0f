#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

// The words of a UPS's status beyond the small state, as a bit set. A source
// that does not speak of one leaves its bit clear.
enum class UpsWord : std::uint32_t {
    Online = 1u << 0,          // OL
    OnBattery = 1u << 1,       // OB
    LowBattery = 1u << 2,      // LB
    ReplaceBattery = 1u << 3,  // RB
    Overload = 1u << 4,        // OVER
    Bypass = 1u << 5,          // BYPASS
    Off = 1u << 6,             // OFF: the UPS's output is off
    Trim = 1u << 7,            // TRIM: the input is too high, the UPS trims it
    Boost = 1u << 8,           // BOOST: the input is too low, the UPS boosts it
    Charging = 1u << 9,        // CHRG
    Discharging = 1u << 10,    // DISCHRG
    Calibrating = 1u << 11,    // CAL
    ForcedShutdown = 1u << 12, // FSD
};
inline constexpr std::uint32_t kAllUpsWords = (1u << 13) - 1;

// The words that are a health alert while they hold: each begins and ends
// with an event line, and none starts a countdown.
inline constexpr UpsWord kHealthWords[] = {UpsWord::ReplaceBattery, UpsWord::Overload,
                                           UpsWord::Bypass, UpsWord::Off};

// Where the figures come from.
enum class UpsSource : std::uint8_t { None = 0, Nut = 1, UPower = 2, Simulator = 3 };

// What a UPS says of itself beyond on line / on battery / low: its figures,
// its identity and its status words. Every figure is optional: a UPS that
// does not give one leaves it empty, which is never the same as 0.
struct UpsFigures {
    std::optional<double> chargePercent;   // battery.charge, 0-100
    std::optional<int> runtimeSec;         // battery.runtime, seconds to empty
    std::optional<double> loadPercent;     // ups.load, of the nominal power
    std::optional<double> inputVoltage;    // input.voltage, V
    std::optional<double> outputVoltage;   // output.voltage, V
    std::optional<double> batteryVoltage;  // battery.voltage, V
    std::optional<double> temperatureC;    // ups.temperature (else battery.temperature), °C
    std::string manufacturer;              // device.mfr / ups.mfr; empty: not given
    std::string model;                     // device.model / ups.model; empty: not given
    std::string name;                      // the UPS's name at its server (NUT) or its device (UPower)
    std::uint32_t words = 0;               // UpsWord bits

    bool Has(UpsWord word) const { return (words & static_cast<std::uint32_t>(word)) != 0; }
    void Set(UpsWord word, bool on) {
        const auto bit = static_cast<std::uint32_t>(word);
        words = on ? (words | bit) : (words & ~bit);
    }
    // The model, else the name: what names the UPS to a user.
    const std::string& Title() const { return model.empty() ? name : model; }

    friend bool operator==(const UpsFigures&, const UpsFigures&) = default;
};

// The charge as shown: whole percent, rounded down (73.9 % is not yet 74 %).
inline std::optional<int> ShownChargePercent(const UpsFigures& f) {
    if (!f.chargePercent) {
        return std::nullopt;
    }
    return static_cast<int>(std::floor(*f.chargePercent));
}
// The runtime as shown: whole minutes, rounded down (a user is told the
// least time left).
inline std::optional<int> ShownRuntimeMinutes(const UpsFigures& f) {
    if (!f.runtimeSec) {
        return std::nullopt;
    }
    return *f.runtimeSec / 60;
}
inline std::optional<int> ShownLoadPercent(const UpsFigures& f) {
    if (!f.loadPercent) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(*f.loadPercent));
}

// Whether what a window shows of a and b differs: the identity, the words,
// the charge by whole percent, the runtime by the minute, the load by whole
// percent. Voltages and temperature ride along, but alone they call for no
// notice.
inline bool ShownFiguresDiffer(const UpsFigures& a, const UpsFigures& b) {
    return a.words != b.words || a.model != b.model || a.name != b.name ||
           a.manufacturer != b.manufacturer || ShownChargePercent(a) != ShownChargePercent(b) ||
           ShownRuntimeMinutes(a) != ShownRuntimeMinutes(b) ||
           ShownLoadPercent(a) != ShownLoadPercent(b);
}
