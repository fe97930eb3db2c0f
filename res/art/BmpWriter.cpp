/*
 * Builds a complete BMP file in memory and then writes it out in one go. Both writers compute the
 * padded row length, start the buffer with the headers, append the pixels from the bottom row up
 * and pass the bytes on to be saved. The order of the appends is the file layout, so none of them
 * can be moved.
 */
#include "res/art/BmpWriter.h"

#include <QFile>
#include <cstdint>
#include <vector>

namespace art {

namespace {

// Low byte first whatever the host's byte order: 0x1234 becomes 34 12. Bits above the lowest 16
// are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// File header (14 bytes) and BITMAPINFOHEADER (40 bytes).
std::vector<uint8_t> Headers(int w, int h, int bits, int colours, uint32_t imageBytes) {
    // Pixels follow both headers and four bytes per table entry: 54 without a table, 54 + 1024 =
    // 1078 with 256 colours.
    const uint32_t offset = 14 + 40 + 4 * colours;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    Put32(out, offset + imageBytes);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(w));
    Put32(out, static_cast<uint32_t>(h));  // positive: rows run bottom-up
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageBytes);
    Put32(out, 2835);  // 72 dpi
    Put32(out, 2835);
    Put32(out, colours);
    Put32(out, 0);
    return out;
}

bool Save(const std::vector<uint8_t>& bytes, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const auto n = static_cast<qint64>(bytes.size());
    return f.write(reinterpret_cast<const char*>(bytes.data()), n) == n;
}

}  // namespace

bool WriteBmp24(const QImage& image, const QString& path) {
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const int w = img.width();
    const int h = img.height();
    // Rounds up to a multiple of four: width 5 needs 15 bytes, (15 + 3) & ~3 gives 16, so one zero
    // byte ends each row.
    const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
    std::vector<uint8_t> out = Headers(w, h, 24, 0, stride * h);
    for (int y = h - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            out.push_back(qBlue(row[x]));
            out.push_back(qGreen(row[x]));
            out.push_back(qRed(row[x]));
        }
        for (uint32_t pad = w * 3; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return Save(out, path);
}

bool WriteBmp8(const QImage& image, const QString& path) {
    if (image.format() != QImage::Format_Indexed8 || image.colorCount() > 256) {
        return false;
    }
    const int w = image.width();
    const int h = image.height();
    const uint32_t stride = (static_cast<uint32_t>(w) + 3) & ~3u;
    std::vector<uint8_t> out = Headers(w, h, 8, 256, stride * h);
    const QList<QRgb> table = image.colorTable();
    // The headers already promise 256 entries, so a shorter table is filled with black; otherwise
    // the pixels would start before the stated offset.
    for (int i = 0; i < 256; ++i) {
        const QRgb c = i < table.size() ? table[i] : qRgb(0, 0, 0);
        out.push_back(qBlue(c));
        out.push_back(qGreen(c));
        out.push_back(qRed(c));
        out.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        const uchar* row = image.constScanLine(y);
        out.insert(out.end(), row, row + w);
        for (uint32_t pad = w; pad < stride; ++pad) {
            out.push_back(0);
        }
    }
    return Save(out, path);
}

}  // namespace art
