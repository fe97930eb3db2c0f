// The compiled-in artwork: every bitmap id loads with its size and depth, at
// scale 1 and at scale 2 (twice the width and height, drawn at that size
// rather than enlarged), the committed files carry the BMP headers the loader
// expects, the low-colour set shares one palette, lamp states differ in
// shape, and the cursor and icon come with their hot spot and sizes.
#include <gtest/gtest.h>

#include <QBitmap>
#include <QColor>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "res/Bitmaps.h"
#include "tests/support/TempDir.h"

namespace {

struct BitmapCase {
    const char* name;  // file name without extension
    int w;
    int h;
    int bits;  // 8: indexed with a 256-entry colour table; 24: RGB
};

// clang-format off
const BitmapCase kBitmaps[] = {
    // Backgrounds.
    {"12006", 479, 306, 24}, {"242", 479, 306, 24}, {"228", 479, 306, 8},
    // Connection lamp: connected, disconnected, UPS lost.
    {"12012", 84, 40, 24}, {"253", 107, 51, 24}, {"239", 84, 40, 8},
    {"12013", 84, 40, 24}, {"252", 107, 51, 24}, {"238", 84, 40, 8},
    {"260", 84, 40, 24},
    // AC lamp: normal, failure.
    {"12003", 77, 67, 24}, {"248", 98, 85, 24}, {"234", 77, 67, 8},
    {"12002", 77, 67, 24}, {"249", 98, 85, 24}, {"235", 77, 67, 8},
    // Battery lamp: normal, low.
    {"12005", 68, 68, 24}, {"250", 87, 87, 24}, {"236", 68, 68, 8},
    {"12004", 68, 68, 24}, {"251", 87, 87, 24}, {"237", 68, 68, 8},
    // Countdown lamp.
    {"12007", 79, 69, 24}, {"243", 101, 88, 24}, {"229", 79, 69, 8},
    // Round buttons, normal and pressed: settings, About, closed files, event log.
    {"12010", 60, 60, 24}, {"12011", 60, 60, 24}, {"246", 60, 60, 24}, {"247", 60, 60, 24},
    {"232", 60, 60, 8},    {"233", 60, 60, 8},
    {"12000", 60, 60, 24}, {"12001", 60, 60, 24}, {"240", 60, 60, 24}, {"241", 60, 60, 24},
    {"226", 60, 60, 8},    {"227", 60, 60, 8},
    {"12008", 60, 60, 24}, {"12009", 60, 60, 24}, {"244", 60, 60, 24}, {"245", 60, 60, 24},
    {"230", 60, 60, 8},    {"231", 60, 60, 8},
    {"256", 60, 60, 24},   {"255", 60, 60, 24},   {"12014", 60, 60, 24}, {"12016", 60, 60, 24},
    {"258", 60, 60, 8},    {"259", 60, 60, 8},
    // Title buttons.
    {"CLOSEU", 16, 16, 24}, {"CLOSED", 16, 16, 24}, {"MINU", 16, 16, 24}, {"MIND", 16, 16, 24},
};
// clang-format on

bool IsNumeric(const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
}

std::string CaseName(const testing::TestParamInfo<BitmapCase>& info) {
    return std::string("Bitmap_") + info.param.name;
}

class BitmapFile : public testing::TestWithParam<BitmapCase> {};

QImage Load(const BitmapCase& c, int scale) {
    if (IsNumeric(c.name)) {
        return LoadBitmapImage(std::stoi(c.name), scale);
    }
    return LoadNamedBitmap(c.name, scale).toImage();
}

TEST_P(BitmapFile, LoadsWithItsSizeAndDepthAtBothScales) {
    const BitmapCase& c = GetParam();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        const QImage image = Load(c, scale);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(c.w, c.h) * scale);
        // Shown at the logical size of the scale-1 picture.
        EXPECT_EQ(image.devicePixelRatio(), scale);
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(c.w, c.h));
        EXPECT_FALSE(image.hasAlphaChannel());
        if (IsNumeric(c.name)) {
            EXPECT_EQ(LoadBitmap(std::stoi(c.name), scale).size(), QSize(c.w, c.h) * scale);
            if (c.bits == 8) {
                EXPECT_EQ(image.format(), QImage::Format_Indexed8);
                EXPECT_EQ(image.colorCount(), 256);
            } else {
                EXPECT_EQ(image.format(), QImage::Format_RGB32);
            }
        }
    }
}

// Pixels of the double-size picture that differ by more than a step of 24 in
// some channel from the same pixel of the scale-1 picture enlarged, once
// without smoothing and once with it. An enlargement matches one of them
// (almost) everywhere; a picture drawn at twice the size has edges and detail
// where neither does.
int PixelsUnlikeEnlargements(const QImage& small, const QImage& large) {
    const QImage big = large.convertToFormat(QImage::Format_RGB32);
    const QImage source = small.convertToFormat(QImage::Format_RGB32);
    const QImage nearest = source.scaled(big.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QImage smooth =
        source.scaled(big.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto far = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
               std::abs(qBlue(a) - qBlue(b)) > 24;
    };
    int count = 0;
    for (int y = 0; y < big.height(); ++y) {
        for (int x = 0; x < big.width(); ++x) {
            const QRgb p = big.pixel(x, y);
            count += far(p, nearest.pixel(x, y)) && far(p, smooth.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

TEST_P(BitmapFile, DoubleSizeIsDrawnNotEnlarged) {
    const BitmapCase& c = GetParam();
    // The flattest pictures, the title buttons, differ in their glyph's ends
    // and the finer bevel: a few pixels in a thousand.
    const int unlike = PixelsUnlikeEnlargements(Load(c, 1), Load(c, 2));
    EXPECT_GE(unlike * 1000, 3 * (2 * c.w) * (2 * c.h)) << unlike;
}

uint32_t Le(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        v = (v << 8) | b[at + i];
    }
    return v;
}

TEST_P(BitmapFile, CommittedFilesHaveWindowsBmpHeaders) {
    const BitmapCase& c = GetParam();
    for (int scale : {1, 2}) {
        const std::string file = std::string(c.name) + (scale == 2 ? "@2x" : "") + ".bmp";
        const auto path = pwtest::SourceDir() / "res" / "bitmaps" / file;
        SCOPED_TRACE(file);
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<unsigned char> b{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(b.size(), 54u);
        const uint32_t w = c.w * scale;
        const uint32_t h = c.h * scale;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Le(b, 2, 4), b.size());           // bfSize
        EXPECT_EQ(Le(b, 14, 4), 40u);               // BITMAPINFOHEADER
        EXPECT_EQ(Le(b, 18, 4), w);                 // biWidth
        EXPECT_EQ(Le(b, 22, 4), h);                 // biHeight, positive: bottom-up
        EXPECT_EQ(Le(b, 26, 2), 1u);                // biPlanes
        EXPECT_EQ(Le(b, 28, 2), uint32_t(c.bits));  // biBitCount
        EXPECT_EQ(Le(b, 30, 4), 0u);                // BI_RGB
        const uint32_t colours = Le(b, 46, 4);      // biClrUsed
        if (c.bits == 8) {
            EXPECT_TRUE(colours == 256 || colours == 0);
        } else {
            EXPECT_EQ(colours, 0u);
        }
        const uint32_t table = c.bits == 8 ? 256 * 4 : 0;
        EXPECT_EQ(Le(b, 10, 4), 54 + table);  // bfOffBits
        const uint32_t stride = (w * c.bits / 8 + 3) & ~3u;
        EXPECT_EQ(b.size(), 54 + table + stride * h);
    }
}

INSTANTIATE_TEST_SUITE_P(Artwork, BitmapFile, testing::ValuesIn(kBitmaps), CaseName);

TEST(Bitmaps, UnknownIdsAndNamesGiveNullPictures) {
    EXPECT_TRUE(LoadBitmapImage(0).isNull());
    EXPECT_TRUE(LoadBitmapImage(-1).isNull());
    EXPECT_TRUE(LoadBitmapImage(12015).isNull());
    EXPECT_TRUE(LoadBitmap(99999).isNull());
    EXPECT_TRUE(LoadBitmap(99999, 2).isNull());
    EXPECT_TRUE(LoadNamedBitmap("CLOSE", 2).isNull());
    EXPECT_TRUE(LoadNamedBitmap("CLOSE").isNull());
    EXPECT_TRUE(LoadNamedBitmap("").isNull());
    EXPECT_TRUE(LoadNamedBitmap(nullptr).isNull());
    EXPECT_TRUE(LoadNamedBitmap("../cursors/167").isNull());
}

TEST(Bitmaps, LowColourSetSharesOnePalette) {
    const QList<QRgb> palette = LoadBitmapImage(228).colorTable();
    ASSERT_EQ(palette.size(), 256);
    // Pure red and black are in it, so the countdown and labels keep their colours.
    EXPECT_TRUE(palette.contains(qRgb(255, 0, 0)));
    EXPECT_TRUE(palette.contains(qRgb(0, 0, 0)));
    for (const BitmapCase& c : kBitmaps) {
        if (c.bits == 8) {
            EXPECT_EQ(LoadBitmapImage(std::stoi(c.name)).colorTable(), palette) << c.name;
            EXPECT_EQ(LoadBitmapImage(std::stoi(c.name), 2).colorTable(), palette) << c.name;
        }
    }
}

// The dark strokes of a lamp's symbol: states must differ by shape, so that
// they read without colour vision.
int ShapeDifference(int a, int b) {
    const QImage ia = LoadBitmapImage(a).convertToFormat(QImage::Format_RGB32);
    const QImage ib = LoadBitmapImage(b).convertToFormat(QImage::Format_RGB32);
    if (ia.size() != ib.size()) {
        return -1;
    }
    int differ = 0;
    for (int y = 0; y < ia.height(); ++y) {
        for (int x = 0; x < ia.width(); ++x) {
            const bool da = qGray(ia.pixel(x, y)) < 50;
            const bool db = qGray(ib.pixel(x, y)) < 50;
            differ += da != db ? 1 : 0;
        }
    }
    return differ;
}

TEST(Bitmaps, LampStatesDifferInShape) {
    const struct {
        int a;
        int b;
    } pairs[] = {{12012, 12013}, {12012, 260}, {253, 252},     {239, 238}, {12003, 12002},
                 {248, 249},     {234, 235},   {12005, 12004}, {250, 251}, {236, 237}};
    for (const auto& p : pairs) {
        EXPECT_GT(ShapeDifference(p.a, p.b), 40) << p.a << " vs " << p.b;
    }
}

TEST(Bitmaps, HandCursorPointsWithTheIndexFinger) {
    const QCursor cursor = HandCursor();
    EXPECT_EQ(cursor.hotSpot(), QPoint(6, 0));
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.pixel(6, 0), qRgba(0, 0, 0, 255));        // the outline at the finger tip
    EXPECT_EQ(image.pixel(6, 2), qRgba(255, 255, 255, 255));  // white inside the finger
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(31, 31)), 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb p = image.pixel(x, y);
            const bool clear = qAlpha(p) == 0;
            const bool black = p == qRgba(0, 0, 0, 255);
            const bool white = p == qRgba(255, 255, 255, 255);
            EXPECT_TRUE(clear || black || white) << x << "," << y;
        }
    }
}

// The cursor over a mid-grey background, so its transparency counts as colour.
QImage OnGrey(const QImage& cursor) {
    QImage out(cursor.size(), QImage::Format_RGB32);
    out.fill(QColor(128, 128, 128));
    QPainter(&out).drawImage(0, 0, cursor);
    return out;
}

TEST(Bitmaps, DoubleSizeHandCursorIsDrawnWithItsTipAtTheHotSpot) {
    const QCursor cursor = HandCursor(2);
    // Qt's X11 cursors take the hot spot in the picture's own pixels.
    EXPECT_EQ(cursor.hotSpot(), QPoint(12, 0));
    EXPECT_EQ(cursor.pixmap().devicePixelRatio(), 2);
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.pixel(12, 1), qRgba(0, 0, 0, 255));        // the outline at the finger tip
    EXPECT_EQ(image.pixel(13, 6), qRgba(255, 255, 255, 255));  // white inside the finger
    EXPECT_GT(qAlpha(image.pixel(12, 0)), 0);                  // the tip reaches the top row
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(63, 63)), 0);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb p = image.pixel(x, y);
            EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;
        }
    }
    const QImage small = OnGrey(HandCursor().pixmap().toImage());
    EXPECT_GE(PixelsUnlikeEnlargements(small, OnGrey(image)), 40);
}

TEST(Bitmaps, ArtworkScaleFollowsTheDevicePixelRatio) {
    const struct {
        qreal ratio;
        int scale;
    } cases[] = {{1.0, 1}, {1.25, 1}, {1.49, 1}, {1.5, 2}, {2.0, 2}, {3.0, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(ArtworkScale(c.ratio), c.scale) << c.ratio;
    }
}

TEST(Bitmaps, AppIconHasEverySize) {
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        // Opaque in the middle, transparent in the rounded corner.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
        EXPECT_LT(qAlpha(image.pixel(0, 0)), 128) << size;
    }
}

}  // namespace
