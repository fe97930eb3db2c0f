// The one fixed palette of the low-colour skin: the twenty colours a palette
// display keeps for itself, plus up to 236 colours chosen by median cut from
// every low-colour picture, so all of them share one colour table.
#pragma once

#include <QImage>
#include <QList>
#include <vector>

namespace art {

// Builds the 256-entry palette from the given pictures.
QList<QRgb> BuildPalette(const std::vector<QImage>& images);

// Maps every pixel to its nearest palette colour (no dithering: the low-colour
// drawings are flat fills, where dithering would only add noise).
QImage Quantise(const QImage& image, const QList<QRgb>& palette);

}  // namespace art
