// pw_artgen <res dir>: draws every bitmap, the cursor and the icons of the
// program into <res dir>/bitmaps, cursors and icons, and preview composites
// of each skin into <res dir>/art/preview.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "res/art/Artwork.h"
#include "res/art/BmpWriter.h"
#include "res/art/Icons.h"
#include "res/art/Palette.h"
#include "res/art/Preview.h"
#include "res/art/TrayIcons.h"

namespace {

bool Check(bool ok, const QString& path) {
    if (!ok) {
        std::fprintf(stderr, "pw_artgen: cannot write %s\n", qPrintable(path));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pw_artgen <res dir>\n");
        return 2;
    }
    const QDir res(QString::fromLocal8Bit(argv[1]));
    for (const char* sub : {"bitmaps", "cursors", "icons", "art/preview"}) {
        res.mkpath(QString::fromLatin1(sub));
    }
    const QString bitmaps = res.filePath(QStringLiteral("bitmaps"));
    bool ok = true;
    art::PictureSet all;

    std::vector<art::Picture> rgb = art::RenderShared();
    for (art::Skin skin : {art::Skin::Normal, art::Skin::LargeFonts}) {
        for (art::Picture& picture : art::RenderSkin(skin)) {
            rgb.push_back(std::move(picture));
        }
    }
    for (const art::Picture& picture : rgb) {
        const QString path = bitmaps + QLatin1Char('/') + picture.name + QStringLiteral(".bmp");
        ok = Check(art::WriteBmp24(picture.image, path), path) && ok;
        all.insert(picture.name, picture.image);
    }

    const std::vector<art::Picture> low = art::RenderSkin(art::Skin::LowColour);
    std::vector<QImage> lowImages;
    for (const art::Picture& picture : low) {
        lowImages.push_back(picture.image);
    }
    const QList<QRgb> palette = art::BuildPalette(lowImages);
    for (const art::Picture& picture : low) {
        const QImage indexed = art::Quantise(picture.image, palette);
        const QString path = bitmaps + QLatin1Char('/') + picture.name + QStringLiteral(".bmp");
        ok = Check(art::WriteBmp8(indexed, path), path) && ok;
        all.insert(picture.name, indexed);
    }

    const QString cursor = res.filePath(QStringLiteral("cursors/167.png"));
    ok = Check(art::HandCursor().save(cursor, "PNG"), cursor) && ok;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = res.filePath(QStringLiteral("icons/225-%1.png").arg(size));
        ok = Check(art::AppIcon(size).save(path, "PNG"), path) && ok;
    }

    ok = art::WriteTrayIcons(res) && ok;

    for (art::Skin skin : {art::Skin::Normal, art::Skin::LargeFonts, art::Skin::LowColour}) {
        for (const char* state : art::kPreviewStates) {
            const QString path =
                res.filePath(QStringLiteral("art/preview/%1-%2.png")
                                 .arg(QLatin1String(art::Layout(skin).name), QLatin1String(state)));
            ok = Check(art::RenderPreview(skin, QLatin1String(state), all).save(path, "PNG"),
                       path) &&
                 ok;
        }
    }
    return ok ? 0 : 1;
}
