#include "desktop/TrayStatus.h"

#include "status/NoticeState.h"

TrayState TrayStateOf(bool connected, bool upsLost, bool acFailure, bool batteryLow) {
    if (!connected) {
        return TrayState::Disconnected;
    }
    if (upsLost) {
        return TrayState::UpsLost;
    }
    if (batteryLow) {
        return TrayState::BatteryLow;
    }
    return acFailure ? TrayState::OnBattery : TrayState::Normal;
}

const char* TrayStateText(TrayState state) {
    switch (state) {
        case TrayState::Normal:
            return "Normal";
        case TrayState::OnBattery:
            return "On battery";
        case TrayState::BatteryLow:
            return "Battery low";
        case TrayState::UpsLost:
            return "UPS lost";
        case TrayState::Disconnected:
            return "Disconnected";
    }
    return "";
}

const char* TrayStateName(TrayState state) {
    switch (state) {
        case TrayState::Normal:
            return "normal";
        case TrayState::OnBattery:
            return "on-battery";
        case TrayState::BatteryLow:
            return "battery-low";
        case TrayState::UpsLost:
            return "ups-lost";
        case TrayState::Disconnected:
            return "disconnected";
    }
    return "";
}

std::string TrayToolTip(const std::string& host, TrayState state,
                        const std::optional<std::int32_t>& secondsLeft) {
    std::string tip = "Pylonwatch\nHost: " + host + "\nState: " + TrayStateText(state);
    if (secondsLeft) {
        tip += "\nTime left: " + CountdownText(*secondsLeft);
    }
    return tip;
}
