// The pointing-hand cursor and the program icon.
#pragma once

#include <QImage>

namespace art {

// 32 x 32, black outline, white fill, transparent elsewhere; the tip of the
// index finger is pixel (6, 0).
QImage HandCursor();

// The battery on the console panel, drawn for one square size.
QImage AppIcon(int size);

}  // namespace art
