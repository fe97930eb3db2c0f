/*
 * Converts UPS history between structs and bytes: a header, then records that each carry a kind,
 * their size and a closing CRC-32. The Append functions add one record to a buffer through Begin
 * and Seal, and DecodeHistoryRecord reads it back at the same offsets, so both sides must change
 * together. HistoryWalker::Walk decodes record after record for a visitor and, after damage,
 * searches byte by byte for the next good one. ReadHistory checks the header, then walks the rest
 * of a whole file into vectors.
 */
#include "service/history/HistoryFormat.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr char kMagic[8] = {'P', 'W', 'H', 'I', 'S', 'T', 'R', 'Y'};

}  // namespace

// Computes the common CRC-32, with all ones as the start value and as the final XOR. The byte loop
// at the end carries on from the fast loop's state, so a length that is no multiple of 8 needs no
// padding. An empty span gives 0.
std::uint32_t HistoryCrc32(std::span<const std::uint8_t> bytes) {
    // Eight bytes a step (slicing by 8): every record is checked whenever
    // the file is read, so the check is most of the reading's work.
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            // t[k][i] is the effect of byte i with k zero bytes after it. It is built from t[k -
            // 1], which must therefore be filled first.
            for (std::size_t k = 1; k < 8; ++k) {
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
            }
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        // The bytes are joined low first whatever the host's byte order. The first byte has seven
        // more after it in this step and so uses tables[7]; the last uses tables[0].
        const std::uint32_t lo = crc ^ (static_cast<std::uint32_t>(p[0]) |
                                        static_cast<std::uint32_t>(p[1]) << 8 |
                                        static_cast<std::uint32_t>(p[2]) << 16 |
                                        static_cast<std::uint32_t>(p[3]) << 24);
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^
              tables[4][lo >> 24] ^ tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^
              tables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) {
        crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

namespace {

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) { return HistoryCrc32(bytes); }

// Numbers are stored low byte first, a byte at a time, so neither the host's byte order nor the
// alignment of p matters: 0x1234 becomes 34 12.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
void Put64(std::uint8_t* p, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
    }
}
void PutFloat(std::uint8_t* p, float v) { Put32(p, std::bit_cast<std::uint32_t>(v)); }
// NaN stands for a missing figure, so each figure keeps its fixed place in the record.
void PutFigure(std::uint8_t* p, const std::optional<float>& v) {
    PutFloat(p, v ? *v : std::numeric_limits<float>::quiet_NaN());
}

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}
std::int64_t Get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return static_cast<std::int64_t>(v);
}
// Only finite values are figures; NaN (and anything not finite) is "not given".
std::optional<float> GetFigure(const std::uint8_t* p) {
    const float v = std::bit_cast<float>(Get32(p));
    return std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
}

// Closes the record that Begin opened at start. The 4 added to the size is the checksum still to
// come, and the size byte is set before the CRC is taken so that it is covered too. One byte holds
// the size, so no record may exceed 255 bytes. Growing the buffer can move it, so earlier pointers
// into it must not be used afterwards.
void Seal(std::vector<std::uint8_t>& out, std::size_t start) {
    const std::size_t size = out.size() - start + 4;
    out[start + 1] = static_cast<std::uint8_t>(size);
    const std::uint32_t crc = Crc32({out.data() + start, out.size() - start});
    out.resize(out.size() + 4);
    Put32(out.data() + out.size() - 4, crc);
}

// Makes room for the record without its last 4 bytes, which Seal appends. The zero fill gives
// unused bytes a fixed value, and records already in out stay as they are.
std::size_t Begin(std::vector<std::uint8_t>& out, HistoryKind kind, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + size - 4, 0);
    out[start] = static_cast<std::uint8_t>(kind);
    return start;
}

}  // namespace

std::vector<std::uint8_t> EncodeHistoryHeader() {
    std::vector<std::uint8_t> out(kHistoryHeaderSize, 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    Put16(out.data() + 8, kHistoryVersion);
    Put16(out.data() + 10, kHistoryHeaderSize);
    return out;
}

void AppendReading(std::vector<std::uint8_t>& out, const HistoryReading& r) {
    const std::size_t s = Begin(out, HistoryKind::Reading, kHistoryReadingSize);
    std::uint8_t* p = out.data() + s;
    // Bit 0 is connected, bit 1 says that onBattery is known and bit 2 holds its value. Connected
    // and on battery gives 7, connected and not on battery 3, connected with onBattery unknown 1.
    std::uint16_t flags = r.connected ? 1 : 0;
    if (r.onBattery) {
        flags |= 2;
        flags |= *r.onBattery ? 4 : 0;
    }
    Put16(p + 2, flags);
    Put64(p + 4, r.timeMs);
    for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
        PutFigure(p + 12 + 4 * i, r.figures[i]);
    }
    Seal(out, s);
}

void AppendMinute(std::vector<std::uint8_t>& out, const HistoryMinute& m) {
    const std::size_t s = Begin(out, HistoryKind::Minute, kHistoryMinuteSize);
    std::uint8_t* p = out.data() + s;
    Put64(p + 4, m.startMs);
    Put16(p + 12, m.readings);
    Put16(p + 14, m.onBattery);
    Put16(p + 16, m.disconnected);
    for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
        // Each figure takes three floats of 4 bytes, after a fixed part of 20: figure 2 has its
        // min at 44, mean at 48 and max at 52.
        std::uint8_t* f = p + 20 + 12 * i;
        const auto& st = m.figures[i];
        PutFigure(f, st ? std::optional<float>(st->min) : std::nullopt);
        PutFigure(f + 4, st ? std::optional<float>(st->mean) : std::nullopt);
        PutFigure(f + 8, st ? std::optional<float>(st->max) : std::nullopt);
    }
    Seal(out, s);
}

void AppendMark(std::vector<std::uint8_t>& out, const HistoryMark& m) {
    const std::size_t s = Begin(out, HistoryKind::Mark, kHistoryMarkSize);
    std::uint8_t* p = out.data() + s;
    p[2] = static_cast<std::uint8_t>(m.kind);
    Put64(p + 4, m.timeMs);
    Seal(out, s);
}

HistoryHeaderError DecodeHistoryHeader(std::span<const std::uint8_t> bytes,
                                       std::size_t* headerSize) {
    if (bytes.size() < kHistoryHeaderSize) {
        return HistoryHeaderError::TooShort;
    }
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        return HistoryHeaderError::NotHistory;
    }
    const std::uint16_t version = Get16(bytes.data() + 8);
    const std::uint16_t size = Get16(bytes.data() + 10);
    // A header longer than kHistoryHeaderSize is accepted, and its size goes to the caller so that
    // records are found behind it. Whether the bytes reach that far is left to the caller, as
    // ReadHistory shows.
    if (version == 0 || size < kHistoryHeaderSize) {
        return HistoryHeaderError::NotHistory;
    }
    if (version > kHistoryVersion) {
        return HistoryHeaderError::NewerVersion;
    }
    if (headerSize != nullptr) {
        *headerSize = size;
    }
    return HistoryHeaderError::None;
}

// Reads the one record at the front of bytes and ignores what follows it. No field is taken until
// the checksum matches, and out.size is set only then, so Damaged and Incomplete come without a
// size to skip by.
DecodedRecord DecodeHistoryRecord(std::span<const std::uint8_t> bytes) {
    DecodedRecord out;
    if (bytes.size() < 2) {
        out.status = HistoryRecordStatus::Incomplete;
        return out;
    }
    const std::uint8_t kind = bytes[0];
    const std::size_t size = bytes[1];
    std::size_t expected = 0;
    switch (static_cast<HistoryKind>(kind)) {
        case HistoryKind::Reading: expected = kHistoryReadingSize; break;
        case HistoryKind::Minute: expected = kHistoryMinuteSize; break;
        case HistoryKind::Mark: expected = kHistoryMarkSize; break;
        default: break;
    }
    // 6 is the least a record can have: kind, size and 4 checksum bytes. Refusing kind 0 keeps a
    // run of zero bytes from passing for a record. A kind not known here leaves expected at 0 and
    // goes on, to be returned as Unknown if its checksum holds.
    if (kind == 0 || size < 6 || (expected != 0 && size != expected)) {
        out.status = HistoryRecordStatus::Damaged;
        return out;
    }
    if (bytes.size() < size) {
        out.status = HistoryRecordStatus::Incomplete;
        return out;
    }
    const std::uint8_t* p = bytes.data();
    if (Crc32({p, size - 4}) != Get32(p + size - 4)) {
        out.status = HistoryRecordStatus::Damaged;
        return out;
    }
    out.size = size;
    switch (static_cast<HistoryKind>(kind)) {
        case HistoryKind::Reading: {
            const std::uint16_t flags = Get16(p + 2);
            out.reading.connected = (flags & 1) != 0;
            if ((flags & 2) != 0) {
                out.reading.onBattery = (flags & 4) != 0;
            }
            out.reading.timeMs = Get64(p + 4);
            for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
                out.reading.figures[i] = GetFigure(p + 12 + 4 * i);
            }
            out.status = HistoryRecordStatus::Reading;
            break;
        }
        case HistoryKind::Minute: {
            out.minute.startMs = Get64(p + 4);
            out.minute.readings = Get16(p + 12);
            out.minute.onBattery = Get16(p + 14);
            out.minute.disconnected = Get16(p + 16);
            for (std::size_t i = 0; i < kHistoryFigureCount; ++i) {
                const std::uint8_t* f = p + 20 + 12 * i;
                const auto lo = GetFigure(f);
                const auto mean = GetFigure(f + 4);
                const auto hi = GetFigure(f + 8);
                // The three values count only together: if one is not finite, the figure stays
                // empty.
                if (lo && mean && hi) {
                    out.minute.figures[i] = FigureStats{*lo, *mean, *hi};
                }
            }
            out.status = HistoryRecordStatus::Minute;
            break;
        }
        case HistoryKind::Mark: {
            const std::uint8_t mk = p[2];
            if (mk != static_cast<std::uint8_t>(HistoryMarkKind::ServiceStart) &&
                mk != static_cast<std::uint8_t>(HistoryMarkKind::Shutdown)) {
                // The record is whole and its size is already set, so the walk can step over it.
                out.status = HistoryRecordStatus::Unknown;
                break;
            }
            out.mark.kind = static_cast<HistoryMarkKind>(mk);
            out.mark.timeMs = Get64(p + 4);
            out.status = HistoryRecordStatus::Mark;
            break;
        }
        default: out.status = HistoryRecordStatus::Unknown; break;
    }
    return out;
}

// Returns how many bytes it has dealt with; unless final is set, the rest must be offered again
// with the next bytes behind it. base is the offset of data in the file, which makes goodEnd a
// file offset. The caller gives damagedBytes, tornEnd and goodEnd their start values, as they are
// added to or set here but not reset.
std::size_t HistoryWalker::Walk(std::span<const std::uint8_t> data, std::size_t base, bool final,
                                Visitor& visitor, std::size_t& damagedBytes, bool& tornEnd,
                                std::size_t& goodEnd) {
    std::size_t at = 0;
    std::size_t damageStart = 0;
    bool inDamage = false;
    while (at < data.size()) {
        const DecodedRecord r = DecodeHistoryRecord(data.subspan(at));
        if (r.status == HistoryRecordStatus::Incomplete && !final) {
            break;  // the rest comes with the next bytes
        }
        // With no more bytes to come, Incomplete counts as a failed start: a stray byte read as a
        // size may claim more than is left while a good record still follows.
        if (r.status == HistoryRecordStatus::Damaged ||
            r.status == HistoryRecordStatus::Incomplete) {
            if (!inDamage) {
                inDamage = true;
                damageStart = at;
            }
            // One byte and not the claimed size, since the size itself may be what is damaged.
            ++at;
            continue;
        }
        if (inDamage) {
            damagedBytes += at - damageStart;
            inDamage = false;
        }
        switch (r.status) {
            case HistoryRecordStatus::Reading: visitor.OnReading(r.reading); break;
            case HistoryRecordStatus::Minute: visitor.OnMinute(r.minute); break;
            case HistoryRecordStatus::Mark: visitor.OnMark(r.mark); break;
            default: break;
        }
        at += r.size;
        goodEnd = base + at;
    }
    // Every byte before at was tried as the start of a record and failed. At
    // the end, less than a record after the last whole one is a write cut
    // short, not damage.
    if (inDamage) {
        if (final && at - damageStart < kHistoryLargestRecord) {
            tornEnd = true;
        } else {
            damagedBytes += at - damageStart;
        }
    }
    return at;
}

namespace {

struct Collect : HistoryWalker::Visitor {
    HistoryContents& c;
    explicit Collect(HistoryContents& contents) : c(contents) {}
    void OnReading(const HistoryReading& r) override { c.readings.push_back(r); }
    void OnMinute(const HistoryMinute& m) override { c.minutes.push_back(m); }
    void OnMark(const HistoryMark& m) override { c.marks.push_back(m); }
};

}  // namespace

HistoryContents ReadHistory(std::span<const std::uint8_t> file) {
    HistoryContents c;
    std::size_t headerSize = 0;
    c.header = DecodeHistoryHeader(file, &headerSize);
    if (c.header != HistoryHeaderError::None || headerSize > file.size()) {
        if (c.header == HistoryHeaderError::None) {
            c.header = HistoryHeaderError::TooShort;
        }
        return c;
    }
    // A first hop over the frames (no check) tells how many records of each
    // kind to make room for: a month is some 50,000 of them.
    std::size_t counts[4] = {};
    // A size below 6 ends the hop, which also keeps a size of 0 from looping for ever. Damage can
    // make the counts wrong, but they only reserve memory. Kinds of 4 and up share slot 0, so
    // counts must grow if such a kind is to be reserved for.
    for (std::size_t at = headerSize; at + 2 <= file.size() && file[at + 1] >= 6;
         at += file[at + 1]) {
        ++counts[file[at] < 4 ? file[at] : 0];
    }
    c.readings.reserve(counts[static_cast<int>(HistoryKind::Reading)]);
    c.minutes.reserve(counts[static_cast<int>(HistoryKind::Minute)]);
    c.marks.reserve(counts[static_cast<int>(HistoryKind::Mark)]);
    Collect collect(c);
    // Set before the walk, so that a file with no whole record still reports the end of its
    // header.
    c.goodEnd = headerSize;
    HistoryWalker::Walk(file.subspan(headerSize), headerSize, true, collect, c.damagedBytes,
                        c.tornEnd, c.goodEnd);
    return c;
}
