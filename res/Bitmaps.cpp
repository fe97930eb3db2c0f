#include "res/Bitmaps.h"

#include <QFile>
#include <QString>

namespace {

constexpr int kHandCursorHotX = 6;
constexpr int kHandCursorHotY = 0;
constexpr int kIconSizes[] = {16, 32, 48, 64, 128, 256};

QImage LoadFile(const QString& path) {
    // QImage would print a warning for a missing file; a missing id is a
    // normal answer here.
    if (!QFile::exists(path)) {
        return {};
    }
    return QImage(path, "BMP");
}

}  // namespace

QImage LoadBitmapImage(int id) {
    if (id <= 0) {
        return {};
    }
    return LoadFile(QStringLiteral(":/bitmaps/%1.bmp").arg(id));
}

QPixmap LoadBitmap(int id) {
    return QPixmap::fromImage(LoadBitmapImage(id));
}

QPixmap LoadNamedBitmap(const char* name) {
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
    return QPixmap::fromImage(LoadFile(QStringLiteral(":/bitmaps/%1.bmp").arg(file)));
}

QCursor HandCursor() {
    return QCursor(QPixmap(QStringLiteral(":/cursors/167.png")), kHandCursorHotX, kHandCursorHotY);
}

QIcon AppIcon() {
    QIcon icon;
    for (int size : kIconSizes) {
        icon.addFile(QStringLiteral(":/icons/225-%1.png").arg(size), QSize(size, size));
    }
    return icon;
}
