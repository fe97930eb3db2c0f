// The pointing-hand cursor and the program icon.
#pragma once

#include <QImage>

namespace art {

// 32 x 32, black outline, white fill, transparent elsewhere; the tip of the
// index finger is pixel (6, 0).
QImage HandCursor();

// The same hand at twice the size (64 x 64, tip at pixel (12, 0)), drawn from
// its outline: round fingertips and a smooth palm where the 32 x 32 one has
// steps. The outline keeps the width of one pixel of the small hand.
QImage HandCursor2x();

// The battery on the console panel, drawn for one square size.
QImage AppIcon(int size);

}  // namespace art
