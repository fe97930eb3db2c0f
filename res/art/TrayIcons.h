// The tray icon's pictures: the program icon's battery on the console panel,
// one picture per state of the UPS.
#pragma once

#include <QDir>
#include <QImage>

namespace art {

enum class TrayPicture { Normal, OnBattery, BatteryLow, UpsLost, Disconnected };

// The file name part of a state: "normal", "on-battery", "battery-low",
// "ups-lost", "disconnected".
const char* TrayPictureName(TrayPicture picture);

// One state drawn for one square size. Told apart without colour too: a full
// charge, a half one, a sliver, an empty battery under a warning sign, and a
// grey battery struck through.
QImage TrayIcon(TrayPicture picture, int size);

// Writes icons/tray-<state>-<size>.png for every state and tray size under
// res; false (and a message) when a file cannot be written.
bool WriteTrayIcons(const QDir& res);

}  // namespace art
