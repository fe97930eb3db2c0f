#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/OwnCodes.h"
#include "service/source/UpsFigures.h"

// The service's own notices to the windows (layouts in link/OwnCodes.h): the
// UPS's figures and identity, and a power-off that failed; built by the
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

// A power-off that failed: when it is asked for again (0: not again) and why.
// The text is cut as the identity's are.
struct PowerOffFailure {
    std::int32_t retrySec = 0;
    std::string why;
    friend bool operator==(const PowerOffFailure&, const PowerOffFailure&) = default;
};
std::vector<std::uint8_t> BuildPowerOffFailedNotice(const PowerOffFailure& failure);
UpsNoticeError DecodePowerOffFailedNotice(std::span<const std::uint8_t> datagram,
                                          PowerOffFailure& failure);
