// The program's pictures by resource id: the skins' bitmaps, the title-button
// bitmaps by name, the pointing-hand cursor and the program icon. They are
// compiled into the program; nothing is read from disk.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QPixmap>

// The bitmap with this resource id, as stored: 24-bit pictures as RGB32,
// the low-colour set as Indexed8 with its 256-entry colour table. A null
// image when the id has no bitmap.
QImage LoadBitmapImage(int id);

// The same bitmap as a pixmap; a null pixmap when the id has no bitmap.
QPixmap LoadBitmap(int id);

// A bitmap known by name: "CLOSEU", "CLOSED", "MINU", "MIND". A null pixmap
// for any other name.
QPixmap LoadNamedBitmap(const char* name);

// Cursor 167: the pointing hand, hot spot at the tip of the index finger (6, 0).
QCursor HandCursor();

// Icon 225 with all its sizes (16, 32, 48, 64, 128 and 256 pixels).
QIcon AppIcon();
