// Writes Windows BMP files byte by byte, so the header fields are exactly the
// ones the program's loader and its tests expect: BITMAPINFOHEADER, bottom-up
// rows padded to four bytes, no compression.
#pragma once

#include <QImage>
#include <QString>

namespace art {

// 24 bits per pixel; alpha is dropped.
bool WriteBmp24(const QImage& image, const QString& path);

// 8 bits per pixel from a Format_Indexed8 image; the colour table is padded
// to 256 entries and biClrUsed is 256.
bool WriteBmp8(const QImage& image, const QString& path);

}  // namespace art
