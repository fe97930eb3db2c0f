/*
 * Reduces pictures to 256 colours in two steps. BuildPalette counts the colours of a set of
 * images, splits them into boxes by median cut and takes the mean of each box, placed between two
 * fixed blocks of ten entries. Quantise then maps an image to the nearest entries of such a
 * palette. Images that are to share a palette must all go into the same BuildPalette call, since
 * only the colours counted there shape the free entries.
 */
#include "res/art/Palette.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace art {

namespace {

// Indices 0-9 and 246-255 of a palette display.
// clang-format off
constexpr std::array<QRgb, 10> kStaticLow{
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080,
    0xFF800080, 0xFF008080, 0xFFC0C0C0, 0xFFC0DCC0, 0xFFA6CAF0};
// These must end up at index 246 and above; BuildPalette pads the middle of the table to make sure
// of it.
constexpr std::array<QRgb, 10> kStaticHigh{
    0xFFFFFBF0, 0xFFA0A0A4, 0xFF808080, 0xFFFF0000, 0xFF00FF00,
    0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
// clang-format on
constexpr int kFree = 256 - 20;

// One distinct colour and the number of pixels that have it.
struct Entry {
    QRgb colour;
    uint64_t count;
};

// A group of colours that will become one palette entry. channel and range describe the entries
// only after Measure, so it has to be called again whenever they change.
struct Box {
    std::vector<Entry> entries;
    int channel = 0;
    int range = 0;

    void Measure() {
        int lo[3] = {255, 255, 255};
        int hi[3] = {0, 0, 0};
        for (const Entry& e : entries) {
            const int c[3] = {qRed(e.colour), qGreen(e.colour), qBlue(e.colour)};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
        }
        // Starting at -1 lets a single colour, whose range is 0, still set the channel. On a tie
        // the earlier channel wins: red, then green, then blue.
        range = -1;
        for (int i = 0; i < 3; ++i) {
            if (hi[i] - lo[i] > range) {
                range = hi[i] - lo[i];
                channel = i;
            }
        }
    }

    // Weighted by pixel count and rounded to the nearest value: three pixels with red 10 and one
    // with red 20 give 50 / 4 = 12.5, which becomes 13.
    QRgb Mean() const {
        double sum[3] = {0, 0, 0};
        double n = 0;
        for (const Entry& e : entries) {
            sum[0] += qRed(e.colour) * double(e.count);
            sum[1] += qGreen(e.colour) * double(e.count);
            sum[2] += qBlue(e.colour) * double(e.count);
            n += double(e.count);
        }
        return qRgb(int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5));
    }
};

int Channel(QRgb c, int i) {
    return i == 0 ? qRed(c) : i == 1 ? qGreen(c) : qBlue(c);
}

int Distance(QRgb a, QRgb b) {
    // Weighted so that errors in green, which the eye sees best, cost most.
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    // An error of 10 costs 400 in green, 300 in red and 200 in blue. The largest possible sum, 9 *
    // 255 * 255 = 585225, fits easily in an int.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

}  // namespace

QList<QRgb> BuildPalette(const std::vector<QImage>& images) {
    std::unordered_map<QRgb, uint64_t> histogram;
    for (const QImage& image : images) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                // Setting the top byte gives equal colours one key, whatever that byte held.
                ++histogram[row[x] | 0xFF000000];
            }
        }
    }
    Box all;
    for (const auto& [colour, count] : histogram) {
        all.entries.push_back({colour, count});
    }
    // The map's order is unspecified; sorting gives the splitting a fixed starting point.
    std::sort(all.entries.begin(), all.entries.end(),
              [](const Entry& a, const Entry& b) { return a.colour < b.colour; });
    all.Measure();
    std::vector<Box> boxes{all};
    while (static_cast<int>(boxes.size()) < kFree) {
        // Split the box with the widest channel range that still has two colours.
        auto it = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            const int ra = a.entries.size() > 1 ? a.range : -1;
            const int rb = b.entries.size() > 1 ? b.range : -1;
            return ra < rb;
        });
        // Stops early when every box is down to one colour. With 100 distinct colours there are
        // 100 boxes, each mean is exact, and the other 136 free entries are padded below.
        if (it->entries.size() < 2 || it->range <= 0) {
            break;
        }
        // Moved out before erase, which destroys the element and invalidates the iterator.
        Box box = std::move(*it);
        boxes.erase(it);
        const int ch = box.channel;
        std::sort(box.entries.begin(), box.entries.end(), [ch](const Entry& a, const Entry& b) {
            return Channel(a.colour, ch) < Channel(b.colour, ch);
        });
        uint64_t total = 0;
        for (const Entry& e : box.entries) {
            total += e.count;
        }
        uint64_t acc = 0;
        size_t cut = 1;
        // Cuts where half of the pixels, not half of the colours, are reached. Counts 5, 1, 1, 1
        // cut after the first. Counts 1, 1, 1, 5 cut after the third, because the loop stops
        // before the last entry. So neither half is ever empty, which Mean relies on when it
        // divides.
        for (size_t i = 0; i + 1 < box.entries.size(); ++i) {
            acc += box.entries[i].count;
            cut = i + 1;
            if (acc * 2 >= total) {
                break;
            }
        }
        Box a;
        Box b;
        a.entries.assign(box.entries.begin(), box.entries.begin() + cut);
        b.entries.assign(box.entries.begin() + cut, box.entries.end());
        a.Measure();
        b.Measure();
        boxes.push_back(std::move(a));
        boxes.push_back(std::move(b));
    }
    std::vector<QRgb> chosen;
    for (const Box& box : boxes) {
        chosen.push_back(box.Mean());
    }
    std::sort(chosen.begin(), chosen.end());
    QList<QRgb> palette(kStaticLow.begin(), kStaticLow.end());
    for (QRgb c : chosen) {
        palette.push_back(c);
    }
    // These duplicates of black are never picked by Quantise, which keeps the first of equally
    // near entries, here index 0.
    while (palette.size() < 246) {
        palette.push_back(qRgb(0, 0, 0));
    }
    palette.append(QList<QRgb>(kStaticHigh.begin(), kStaticHigh.end()));
    return palette;
}

// Takes the nearest entry for each pixel on its own, without dithering, so areas of one colour
// stay even. The palette needs at least one entry and at most 256, because an index is stored in
// one byte. The cache limits the full search to once per distinct colour.
QImage Quantise(const QImage& image, const QList<QRgb>& palette) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    std::unordered_map<QRgb, uchar> cache;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = row[x] | 0xFF000000;
            auto it = cache.find(c);
            if (it == cache.end()) {
                int best = 0;
                int bestDistance = Distance(c, palette[0]);
                for (int i = 1; i < palette.size(); ++i) {
                    const int d = Distance(c, palette[i]);
                    // The strict comparison keeps the lowest index when distances are equal.
                    if (d < bestDistance) {
                        best = i;
                        bestDistance = d;
                    }
                }
                it = cache.emplace(c, static_cast<uchar>(best)).first;
            }
            dst[x] = it->second;
        }
    }
    return out;
}

}  // namespace art
