/*
 * Decodes little-endian numbers, byte runs and length-prefixed strings from a bounded span. The
 * Read methods check Remaining before they touch the bytes and advance the position only on
 * success, which keeps the position within the span and the subtraction in Remaining from
 * wrapping. ReadArchiveString is built on them through ReadLength.
 */
#include "eventlog/ArchiveReader.h"

#include "eventlog/LocalEncoding.h"

bool ArchiveReader::ReadByte(uint8_t& value) {
    if (Remaining() < 1) {
        return false;
    }
    value = m_bytes[m_pos++];
    return true;
}

bool ArchiveReader::ReadWord(uint16_t& value) {
    if (Remaining() < 2) {
        return false;
    }
    value = static_cast<uint16_t>(m_bytes[m_pos] | (m_bytes[m_pos + 1] << 8));
    m_pos += 2;
    return true;
}

bool ArchiveReader::ReadDword(uint32_t& value) {
    if (Remaining() < 4) {
        return false;
    }
    value = static_cast<uint32_t>(m_bytes[m_pos]) | static_cast<uint32_t>(m_bytes[m_pos + 1]) << 8 |
            static_cast<uint32_t>(m_bytes[m_pos + 2]) << 16 |
            static_cast<uint32_t>(m_bytes[m_pos + 3]) << 24;
    m_pos += 4;
    return true;
}

bool ArchiveReader::ReadBytes(size_t n, std::span<const uint8_t>& bytes) {
    if (Remaining() < n) {
        return false;
    }
    bytes = m_bytes.subspan(m_pos, n);
    m_pos += n;
    return true;
}

namespace {

constexpr uint8_t kByteEscape = 0xFF;
constexpr uint16_t kWideMarker = 0xFFFE;
constexpr uint16_t kWordEscape = 0xFFFF;

// One length prefix. In the first prefix a word of 0xFFFE marks a wide
// string; in the prefix after that marker the same word is a plain length.
bool ReadLength(ArchiveReader& ar, bool markerAllowed, uint64_t& length, bool& wideMarker) {
    // Each escape leads to the next wider form: 05 is 5, FF 2C 01 is 300, and FF FF FF followed by
    // four bytes is a 32-bit length. When the wide marker is found, length is left unset and the
    // caller must read a second prefix.
    wideMarker = false;
    uint8_t b = 0;
    if (!ar.ReadByte(b)) {
        return false;
    }
    if (b != kByteEscape) {
        length = b;
        return true;
    }
    uint16_t w = 0;
    if (!ar.ReadWord(w)) {
        return false;
    }
    if (w == kWideMarker && markerAllowed) {
        wideMarker = true;
        return true;
    }
    if (w != kWordEscape) {
        length = w;
        return true;
    }
    uint32_t d = 0;
    if (!ar.ReadDword(d)) {
        return false;
    }
    length = d;
    return true;
}

}  // namespace

// On failure text keeps its old content, but prefix bytes already read stay consumed, so the
// reader is not back at the start of the string.
ArchiveError ReadArchiveString(ArchiveReader& ar, std::string& text) {
    uint64_t length = 0;
    bool wide = false;
    if (!ReadLength(ar, true, length, wide)) {
        return ArchiveError::EndOfData;
    }
    bool unused = false;
    if (wide && !ReadLength(ar, false, length, unused)) {
        return ArchiveError::EndOfData;
    }
    // 64-bit arithmetic: a 4-byte count of wide characters cannot overflow.
    const uint64_t byteCount = wide ? length * 2 : length;
    std::span<const uint8_t> chars;
    // The comparison is made in 64 bits before the cast, so a count too large for size_t is
    // refused and not shortened.
    if (byteCount > ar.Remaining() || !ar.ReadBytes(static_cast<size_t>(byteCount), chars)) {
        return ArchiveError::EndOfData;
    }
    if (wide) {
        text = Utf16LeToLocal(chars);
    } else {
        text.assign(reinterpret_cast<const char*>(chars.data()), chars.size());
    }
    return ArchiveError::None;
}
