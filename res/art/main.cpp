// pw_artgen <res dir>: draws every bitmap and the cursor of the program at
// scale 1 and 2, and its icons, into <res dir>/bitmaps, cursors and icons,
// and preview composites of each skin into <res dir>/art/preview.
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

// Hands the result back unchanged, so a caller can report a failure and fold it into its running
// status in one expression.
bool Check(bool ok, const QString& path) {
    if (!ok) {
        std::fprintf(stderr, "pw_artgen: cannot write %s\n", qPrintable(path));
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QGuiApplication is constructed, so this must come before
    // it. The offscreen plugin needs no display; a value already in the environment is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);
    // Checked after the application object exists, because its constructor removes the options Qt
    // itself understands from argc and argv.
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

    // Scale 1, then the same pictures drawn at twice the size, named
    // "<id>@2x". The low-colour set of both sizes shares one colour table,
    // the one chosen from the scale-1 pictures.
    QList<QRgb> palette;
    // Scale 1 has to come first: its pass fills the palette that the scale 2 pass uses for its own
    // low-colour pictures.
    for (int scale : {1, 2}) {
        const QString suffix = scale == 1 ? QString() : QStringLiteral("@2x");
        auto path = [&](const art::Picture& picture) {
            return bitmaps + QLatin1Char('/') + picture.name + suffix + QStringLiteral(".bmp");
        };
        std::vector<art::Picture> rgb = art::RenderShared(scale);
        for (art::Skin skin : {art::Skin::Normal, art::Skin::LargeFonts}) {
            for (art::Picture& picture : art::RenderSkin(skin, scale)) {
                rgb.push_back(std::move(picture));
            }
        }
        for (const art::Picture& picture : rgb) {
            // Check stands to the left of ok on purpose. The other way round, the first failure
            // would short-circuit every later write and its message.
            ok = Check(art::WriteBmp24(picture.image, path(picture)), path(picture)) && ok;
            // The previews are composed at scale 1. The set is keyed by the name without the "@2x"
            // suffix, so inserting the second pass too could replace the pictures they need.
            if (scale == 1) {
                all.insert(picture.name, picture.image);
            }
        }

        const std::vector<art::Picture> low = art::RenderSkin(art::Skin::LowColour, scale);
        if (scale == 1) {
            std::vector<QImage> lowImages;
            for (const art::Picture& picture : low) {
                lowImages.push_back(picture.image);
            }
            palette = art::BuildPalette(lowImages);
        }
        for (const art::Picture& picture : low) {
            const QImage indexed = art::Quantise(picture.image, palette);
            ok = Check(art::WriteBmp8(indexed, path(picture)), path(picture)) && ok;
            if (scale == 1) {
                // The reduced picture is stored, not the original, so the low-colour preview shows
                // the colours that end up in the file.
                all.insert(picture.name, indexed);
            }
        }
    }

    const QString cursor = res.filePath(QStringLiteral("cursors/167.png"));
    ok = Check(art::HandCursor().save(cursor, "PNG"), cursor) && ok;
    const QString cursor2x = res.filePath(QStringLiteral("cursors/167@2x.png"));
    ok = Check(art::HandCursor2x().save(cursor2x, "PNG"), cursor2x) && ok;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = res.filePath(QStringLiteral("icons/225-%1.png").arg(size));
        ok = Check(art::AppIcon(size).save(path, "PNG"), path) && ok;
    }

    // Prints its own message for each file it cannot write, so it is not wrapped in Check.
    ok = art::WriteTrayIcons(res) && ok;

    // Previews come last because they draw from the set that both picture groups filled above.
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
    // One failed write is enough for exit status 1; status 2 is kept for wrong usage.
    return ok ? 0 : 1;
}
