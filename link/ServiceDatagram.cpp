#include "link/ServiceDatagram.h"

#include <algorithm>

#include "link/SettingsRecord.h"

std::uint8_t ServiceDatagram::ReadByte(std::size_t offset) const {
    return offset < m_bytes.size() ? m_bytes[offset] : 0;
}

std::uint32_t ServiceDatagram::ReadUInt32(std::size_t offset) const {
    // Byte by byte, so a field that straddles the end of the datagram reads
    // its missing bytes as zero; offset + i cannot wrap past a real byte
    // because any offset that close to the maximum is beyond the datagram.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t byte =
            (offset < m_bytes.size() && i < m_bytes.size() - offset) ? m_bytes[offset + i] : 0;
        value |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return value;
}

std::int32_t ServiceDatagram::ReadInt32(std::size_t offset) const {
    return static_cast<std::int32_t>(ReadUInt32(offset));
}

std::span<const std::uint8_t> ServiceDatagram::payload() const {
    if (m_bytes.size() <= DATAGRAM_HEADER_SIZE) {
        return {};
    }
    return m_bytes.subspan(DATAGRAM_HEADER_SIZE);
}

void WriteInt32LE(std::uint8_t* out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

std::int32_t ReadInt32LE(const std::uint8_t* in) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

RequestBytes BuildRequest(std::int32_t code, const SettingsRecord* record) {
    RequestBytes bytes{};
    WriteInt32LE(bytes.data(), code);
    if (code == SVC_PUT_SETTINGS && record != nullptr) {
        std::copy(record->bytes().begin(), record->bytes().end(),
                  bytes.begin() + DATAGRAM_HEADER_SIZE);
    }
    return bytes;
}
