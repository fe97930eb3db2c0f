#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/ServiceCodes.h"

class SettingsRecord;

// A received datagram, read through its envelope. It views the bytes actually
// received; a field that lies beyond them reads as zero, never past the end.
class ServiceDatagram {
public:
    explicit ServiceDatagram(std::span<const std::uint8_t> received) : m_bytes(received) {}

    std::int32_t code() const { return ReadInt32(0); }
    std::int32_t length() const { return ReadInt32(4); }

    // Little-endian int32 at offset; bytes beyond the datagram read as zero.
    std::int32_t ReadInt32(std::size_t offset) const;
    std::uint32_t ReadUInt32(std::size_t offset) const;
    // The byte at offset, or zero beyond the datagram.
    std::uint8_t ReadByte(std::size_t offset) const;

    // The bytes behind the 8-byte header (empty for shorter datagrams).
    std::span<const std::uint8_t> payload() const;
    std::span<const std::uint8_t> bytes() const { return m_bytes; }
    std::size_t size() const { return m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
};

using RequestBytes = std::array<std::uint8_t, REQUEST_SIZE>;

// The 1032-byte request for a code: the code, then zeros; for SVC_PUT_SETTINGS
// the 280 bytes of the record at 8-287.
RequestBytes BuildRequest(std::int32_t code, const SettingsRecord* record = nullptr);

void WriteInt32LE(std::uint8_t* out, std::int32_t value);
std::int32_t ReadInt32LE(const std::uint8_t* in);
