// The tray icon's pictures: the program icon's battery on the console panel,
// one picture per state of the UPS.
#pragma once

#include <QDir>
#include <QImage>

#include "desktop/TrayStatus.h"

namespace art {

// One state drawn for one square size. Told apart without colour too: a full
// charge, a half one, a sliver, an empty battery under a warning sign, and a
// grey battery struck through.
QImage TrayIcon(TrayState state, int size);

// Writes icons/tray-<TrayStateName>-<size>.png for every state and tray size under
// res; false (and a message) when a file cannot be written.
bool WriteTrayIcons(const QDir& res);

}  // namespace art
