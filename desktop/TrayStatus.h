#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/UpsNotices.h"
#include "service/source/UpsFigures.h"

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
// Once the service has said what the UPS says: "Test UPS 1500 — on battery,
// 73 %, about 21 min" (the UPS as the window names it, "UPower: …" while
// UPower is the source; the figures only while they are current), and the
// time left while a shutdown counts down.
std::string TrayToolTip(const std::string& host, TrayState state,
                        const std::optional<std::int32_t>& secondsLeft,
                        const UpsFigures& figures, UpsSource source);
