// Composites of the status window for judging the artwork: the background,
// buttons, lamps and sample texts placed as the window places them.
#pragma once

#include <QImage>
#include <QMap>
#include <QString>

#include "res/art/Layout.h"

namespace art {

// Pictures by name, as they will be loaded (low-colour ones already reduced).
using PictureSet = QMap<QString, QImage>;

// State names: connected, disconnected, ac-failure, battery-low, countdown, ups-lost.
QImage RenderPreview(Skin skin, const QString& state, const PictureSet& pictures);

inline const char* const kPreviewStates[] = {"connected",   "disconnected", "ac-failure",
                                             "battery-low", "countdown",    "ups-lost"};

}  // namespace art
