/*
 * Builds the event list image in a growing byte vector, low byte first, in the form ArchiveReader
 * decodes. WriteEventListImage lets the list store itself through the writer and then takes the
 * bytes; Take moves them out, so it belongs after the last write.
 */
#include "eventlog/ArchiveWriter.h"

#include "eventlog/CEventList.h"
#include "eventlog/LocalEncoding.h"

void ArchiveWriter::WriteByte(uint8_t value) {
    m_bytes.push_back(value);
}

void ArchiveWriter::WriteWord(uint16_t value) {
    m_bytes.push_back(static_cast<uint8_t>(value));
    m_bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void ArchiveWriter::WriteDword(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        m_bytes.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void ArchiveWriter::WriteBytes(std::span<const uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

// 0-254 in one byte; 255-65533 as 0xFF and a word; longer as 0xFF 0xFFFF and
// a dword (the words 0xFFFE and 0xFFFF are the wide marker and the escape).
void ArchiveWriter::WriteLength(uint64_t length) {
    // For example, 300 becomes FF 2C 01, while 65534 would collide with the wide marker as a word
    // and becomes FF FF FF FE FF 00 00.
    if (length < 0xFF) {
        WriteByte(static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        WriteByte(0xFF);
        WriteWord(static_cast<uint16_t>(length));
    } else {
        WriteByte(0xFF);
        WriteWord(0xFFFF);
        WriteDword(static_cast<uint32_t>(length));
    }
}

void ArchiveWriter::WriteString(std::string_view text, bool wide) {
    if (!wide) {
        WriteLength(text.size());
        WriteBytes({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        return;
    }
    // Converted before anything is written, because the prefix ahead of the text needs the
    // converted length, at two bytes per unit.
    const std::vector<uint8_t> utf16 = LocalToUtf16Le(text);
    WriteByte(0xFF);
    WriteWord(0xFFFE);
    WriteLength(utf16.size() / 2);
    WriteBytes(utf16);
}

std::vector<uint8_t> WriteEventListImage(const CEventList& list, bool wide) {
    ArchiveWriter ar;
    list.Store(ar, wide);
    return ar.Take();
}
