#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/OwnCodes.h"
#include "service/source/UpsFigures.h"

// The figures and identity notices (layouts in link/OwnCodes.h): built by the
// service, read by the window. Each decoder takes the datagram as received,
// envelope included, and reads nothing past it.

enum class UpsNoticeError { None, WrongCode, Truncated, DamagedText, UnknownSource };

// The figures' numbers and status words; the identity texts of figures are
// not carried here.
std::vector<std::uint8_t> BuildFiguresNotice(const UpsFigures& figures);
UpsNoticeError DecodeFiguresNotice(std::span<const std::uint8_t> datagram, UpsFigures& figures);

// Which UPS, and from where. Texts longer than 255 bytes are cut at a
// character's boundary.
struct UpsIdentity {
    UpsSource source = UpsSource::None;
    std::string name;
    std::string host;
    std::string manufacturer;
    std::string model;
    friend bool operator==(const UpsIdentity&, const UpsIdentity&) = default;
};
std::vector<std::uint8_t> BuildIdentityNotice(const UpsIdentity& identity);
UpsNoticeError DecodeIdentityNotice(std::span<const std::uint8_t> datagram, UpsIdentity& identity);

// Bytes of a figures notice (envelope included).
inline constexpr std::size_t kFiguresNoticeSize = 44;
