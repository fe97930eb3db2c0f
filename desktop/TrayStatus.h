#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the tray icon shows, most serious first when several hold: no link
// to the host, the UPS lost, the battery low, on battery (AC failed), normal.
enum class TrayState { Normal, OnBattery, BatteryLow, UpsLost, Disconnected };
inline constexpr TrayState kTrayStates[] = {TrayState::Normal, TrayState::OnBattery,
                                            TrayState::BatteryLow, TrayState::UpsLost,
                                            TrayState::Disconnected};

TrayState TrayStateOf(bool connected, bool upsLost, bool acFailure, bool batteryLow);

// "Normal", "On battery", "Battery low", "UPS lost", "Disconnected".
const char* TrayStateText(TrayState state);
// The picture's name: "normal", "on-battery", "battery-low", "ups-lost",
// "disconnected".
const char* TrayStateName(TrayState state);

// "Pylonwatch", the host, the state and, while a shutdown counts down, the
// time left, one per line.
std::string TrayToolTip(const std::string& host, TrayState state,
                        const std::optional<std::int32_t>& secondsLeft);
