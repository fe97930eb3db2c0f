#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class CEventList;

// Little-endian writer of the event list image, the counterpart of
// ArchiveReader. Strings take the shortest length prefix.
class ArchiveWriter {
public:
    void WriteByte(uint8_t value);
    void WriteWord(uint16_t value);
    void WriteDword(uint32_t value);
    void WriteBytes(std::span<const uint8_t> bytes);
    // Narrow: prefix and the bytes as they are. Wide: the marker 0xFF 0xFFFE,
    // then a prefix counting UTF-16 characters and the text as UTF-16LE.
    void WriteString(std::string_view text, bool wide = false);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    void WriteLength(uint64_t length);

    std::vector<uint8_t> m_bytes;
};

// The event list image of the list: the count, then every record from head to
// tail. `wide` stores every text in the wide form.
std::vector<uint8_t> WriteEventListImage(const CEventList& list, bool wide = false);
