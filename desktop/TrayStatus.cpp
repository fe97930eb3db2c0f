/*
 * Reduces the link and UPS conditions to one tray state and words it for the icon and its tooltip.
 * The state's texts come from one table, which both tooltip forms read through RowOf. Nothing is
 * kept between calls, so the caller passes in the current conditions, figures and time left each
 * time.
 */
#include "desktop/TrayStatus.h"

#include "status/FiguresText.h"
#include "status/NoticeState.h"

TrayState TrayStateOf(bool connected, bool upsLost, bool acFailure, bool batteryLow) {
    if (!connected) {
        return TrayState::Disconnected;
    }
    if (upsLost) {
        return TrayState::UpsLost;
    }
    // Tested before acFailure: with both set, the answer is BatteryLow, not OnBattery.
    if (batteryLow) {
        return TrayState::BatteryLow;
    }
    return acFailure ? TrayState::OnBattery : TrayState::Normal;
}

namespace {

struct TrayStateRow {
    TrayState state;
    const char* text;
    const char* name;
    const char* said;  // after the UPS's name in the tooltip
};
// clang-format off
constexpr TrayStateRow kRows[] = {
    {TrayState::Normal,       "Normal",       "normal",       "on line power"},
    {TrayState::OnBattery,    "On battery",   "on-battery",   "on battery"},
    {TrayState::BatteryLow,   "Battery low",  "battery-low",  "battery low"},
    {TrayState::UpsLost,      "UPS lost",     "ups-lost",     "UPS lost"},
    {TrayState::Disconnected, "Disconnected", "disconnected", "disconnected"},
};
// clang-format on

const TrayStateRow& RowOf(TrayState state) {
    // A state without a row falls back to the Normal row, so a new TrayState needs its row here
    // too.
    for (const TrayStateRow& row : kRows) {
        if (row.state == state) {
            return row;
        }
    }
    return kRows[0];
}

}  // namespace

const char* TrayStateText(TrayState state) { return RowOf(state).text; }

const char* TrayStateName(TrayState state) { return RowOf(state).name; }

std::string TrayToolTip(const std::string& host, TrayState state,
                        const std::optional<std::int32_t>& secondsLeft) {
    std::string tip = "Pylonwatch\nHost: " + host + "\nState: " + TrayStateText(state);
    if (secondsLeft) {
        tip += "\nTime left: " + CountdownText(*secondsLeft);
    }
    return tip;
}

std::string TrayToolTip(const std::string& host, TrayState state,
                        const std::optional<std::int32_t>& secondsLeft,
                        const UpsFigures& figures, UpsSource source) {
    std::string title = UpsTitle(figures, source);
    // Without a title from the figures, the host stands in, so the line never starts with the
    // dash.
    if (title.empty()) {
        title = host;
    }
    std::string tip = title + " \u2014 " + RowOf(state).said;
    // In these two states the last figures may no longer hold, so the state's words stand alone.
    if (state != TrayState::UpsLost && state != TrayState::Disconnected) {
        tip += ChargeAndRuntime(figures);
    }
    // Tests presence, not value: zero seconds left still gets its line.
    if (secondsLeft) {
        tip += "\nTime left: " + CountdownText(*secondsLeft);
    }
    return tip;
}
