// The program's pictures by resource id: the skins' bitmaps, the title-button
// bitmaps by name, the pointing-hand cursor and the program icon. They are
// compiled into the program; nothing is read from disk.
//
// Every bitmap and the cursor also come drawn at twice the size for screens
// of device pixel ratio 2 (scale 2). A picture at scale 2 carries device pixel
// ratio 2, so it shows at the logical size of its scale-1 version. Only the
// picture asked for, at the scale asked for, is decoded.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <initializer_list>

// The artwork scale for a device pixel ratio: 2 from 1.5 up, else 1.
int ArtworkScale(qreal devicePixelRatio);

// The bitmap with this resource id, as stored: 24-bit pictures as RGB32,
// the low-colour set as Indexed8 with its 256-entry colour table. A null
// image when the id has no bitmap.
QImage LoadBitmapImage(int id, int scale = 1);

// The same bitmap as a pixmap; a null pixmap when the id has no bitmap.
QPixmap LoadBitmap(int id, int scale = 1);

// A bitmap known by name: "CLOSEU", "CLOSED", "MINU", "MIND". A null pixmap
// for any other name.
QPixmap LoadNamedBitmap(const char* name, int scale = 1);

// Cursor 167: the pointing hand, hot spot at the tip of the index finger,
// (6, 0) of the 32 x 32 hand; at scale 2 the 64 x 64 hand with its hot spot
// at (12, 0), given in the picture's own pixels as the X11 platform takes it.
QCursor HandCursor(int scale = 1);

// Icon 225 with all its sizes (16, 32, 48, 64, 128 and 256 pixels).
QIcon AppIcon();

// An icon of the PNG pictures pathPattern names, with %1 replaced by each
// size, each read as PNG and nothing else.
QIcon LoadPngIcon(const QString& pathPattern, std::initializer_list<int> sizes);
