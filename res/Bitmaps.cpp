#include "res/Bitmaps.h"

#include <QFile>
#include <QImageReader>
#include <QString>

namespace {

constexpr int kHandCursorHotX = 6;
constexpr int kHandCursorHotY = 0;
constexpr std::initializer_list<int> kIconSizes = {16, 32, 48, 64, 128, 256};

// Reads a picture in the format named, and only in it: left to guess (as
// QImage and QPixmap do even when told the format), Qt first loads every
// image format plug-in to ask whether it reads the picture.
QImage ReadImage(const QString& path, const char* format) {
    QImageReader reader(path, format);
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QImage LoadFile(const QString& path) {
    // QImage would print a warning for a missing file; a missing id is a
    // normal answer here.
    if (!QFile::exists(path)) {
        return {};
    }
    return ReadImage(path, "BMP");
}

// ":/bitmaps/<name>.bmp", or at scale 2 ":/bitmaps/<name>@2x.bmp" with device
// pixel ratio 2. A name without a double-size picture gives its scale-1 one,
// which Qt then enlarges.
QImage LoadScaled(const QString& name, int scale) {
    if (scale == 2) {
        QImage image = LoadFile(QStringLiteral(":/bitmaps/%1@2x.bmp").arg(name));
        if (!image.isNull()) {
            image.setDevicePixelRatio(2);
            return image;
        }
    }
    return LoadFile(QStringLiteral(":/bitmaps/%1.bmp").arg(name));
}

}  // namespace

int ArtworkScale(qreal devicePixelRatio) {
    return devicePixelRatio >= 1.5 ? 2 : 1;
}

QImage LoadBitmapImage(int id, int scale) {
    if (id <= 0) {
        return {};
    }
    return LoadScaled(QString::number(id), scale);
}

QPixmap LoadBitmap(int id, int scale) {
    return QPixmap::fromImage(LoadBitmapImage(id, scale));
}

QPixmap LoadNamedBitmap(const char* name, int scale) {
    if (name == nullptr) {
        return {};
    }
    const QString file = QString::fromLatin1(name);
    // Only plain names: a path separator would reach other resources.
    for (QChar c : file) {
        if (!c.isLetterOrNumber()) {
            return {};
        }
    }
    if (file.isEmpty()) {
        return {};
    }
    return QPixmap::fromImage(LoadScaled(file, scale));
}

QCursor HandCursor(int scale) {
    if (scale == 2) {
        QPixmap hand = QPixmap::fromImage(ReadImage(QStringLiteral(":/cursors/167@2x.png"), "PNG"));
        hand.setDevicePixelRatio(2);
        return QCursor(hand, 2 * kHandCursorHotX, 2 * kHandCursorHotY);
    }
    return QCursor(QPixmap::fromImage(ReadImage(QStringLiteral(":/cursors/167.png"), "PNG")),
                   kHandCursorHotX, kHandCursorHotY);
}

QIcon LoadPngIcon(const QString& pathPattern, std::initializer_list<int> sizes) {
    QIcon icon;
    for (int size : sizes) {
        const QPixmap picture = QPixmap::fromImage(ReadImage(pathPattern.arg(size), "PNG"));
        if (!picture.isNull()) {
            icon.addPixmap(picture);
        }
    }
    return icon;
}

QIcon AppIcon() {
    return LoadPngIcon(QStringLiteral(":/icons/225-%1.png"), kIconSizes);
}
