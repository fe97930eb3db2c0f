#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// What went wrong while decoding an event list image.
enum class ArchiveError {
    None,
    EndOfData,  // the image ended before what was asked for
};

// Read-only, little-endian reader over a bounded byte span. Every read either
// takes exactly what it asks for or fails with end-of-data and takes nothing;
// it never looks past the span.
class ArchiveReader {
public:
    explicit ArchiveReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    bool ReadByte(uint8_t& value);
    bool ReadWord(uint16_t& value);
    bool ReadDword(uint32_t& value);
    // A view of the next n bytes, valid as long as the underlying bytes are.
    bool ReadBytes(size_t n, std::span<const uint8_t>& bytes);

    size_t Remaining() const { return m_bytes.size() - m_pos; }
    size_t Position() const { return m_pos; }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_pos = 0;
};

// Reads an archive string: a length prefix (one byte below 0xFF; 0xFF and a
// 2-byte length below 0xFFFF; 0xFF 0xFFFF and a 4-byte length; or the wide
// marker 0xFF 0xFFFE followed by a second prefix counting 2-byte UTF-16LE
// characters), then the characters. A wide string is converted to the local
// encoding. The text is only allocated once the bytes are known to be there.
ArchiveError ReadArchiveString(ArchiveReader& ar, std::string& text);
