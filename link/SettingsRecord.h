#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The service's 280-byte settings record, carried at bytes 8-287 of the
// SVC_GET_SETTINGS reply and of SVC_PUT_SETTINGS. Integers are little-endian.
//   0-23    headBytes           opaque, kept and sent back unchanged
//   24-27   hostAddress         IPv4, network order (byte 24 = first number)
//   28-31   autoSaveFiles       0/1
//   32-35   shutdownWindows     0/1
//   36-39   turnOffUps          0/1
//   40-43   acFailDelaySec      uint32 seconds
//   44-47   batteryLowDelaySec  uint32 seconds
//   48-51   upsOffDelayIndex    int32 index into UPS_OFF_DELAYS, -1 none
//   52-55   notifyLeadSec       uint32 seconds
//   56-71   communityName       text + NUL, at most 15 bytes
//   72-271  runProgramPath      text + NUL, at most 199 bytes
//   272-275 runProgram          0/1
//   276-279 broadcastWarnings   0/1
// Texts are 8-bit in the local encoding.
class SettingsRecord {
public:
    static constexpr std::size_t kSize = 280;
    static constexpr std::size_t kHeadOffset = 0, kHeadSize = 24;
    static constexpr std::size_t kHostAddressOffset = 24;
    static constexpr std::size_t kAutoSaveFilesOffset = 28;
    static constexpr std::size_t kShutdownWindowsOffset = 32;
    static constexpr std::size_t kTurnOffUpsOffset = 36;
    static constexpr std::size_t kAcFailDelayOffset = 40;
    static constexpr std::size_t kBatteryLowDelayOffset = 44;
    static constexpr std::size_t kUpsOffDelayIndexOffset = 48;
    static constexpr std::size_t kNotifyLeadOffset = 52;
    static constexpr std::size_t kCommunityNameOffset = 56, kCommunityNameSize = 16;
    static constexpr std::size_t kRunProgramPathOffset = 72, kRunProgramPathSize = 200;
    static constexpr std::size_t kRunProgramOffset = 272;
    static constexpr std::size_t kBroadcastWarningsOffset = 276;
    // Longest texts, in bytes of the local encoding (the field holds a NUL too).
    static constexpr std::size_t kCommunityNameMax = 15;
    static constexpr std::size_t kRunProgramPathMax = 199;

    SettingsRecord() { m_bytes.fill(0); }

    // Replaces all 280 bytes from the reply's bytes 8-287; bytes beyond the
    // datagram received read as zero.
    void DecodeReply(std::span<const std::uint8_t> datagram);

    const std::array<std::uint8_t, kSize>& bytes() const { return m_bytes; }
    std::array<std::uint8_t, kSize>& bytes() { return m_bytes; }

    std::array<std::uint8_t, 4> hostAddress() const;
    void setHostAddress(const std::array<std::uint8_t, 4>& address);

    std::int32_t autoSaveFiles() const { return Int(kAutoSaveFilesOffset); }
    std::int32_t shutdownWindows() const { return Int(kShutdownWindowsOffset); }
    std::int32_t turnOffUps() const { return Int(kTurnOffUpsOffset); }
    std::uint32_t acFailDelaySec() const { return UInt(kAcFailDelayOffset); }
    std::uint32_t batteryLowDelaySec() const { return UInt(kBatteryLowDelayOffset); }
    std::int32_t upsOffDelayIndex() const { return Int(kUpsOffDelayIndexOffset); }
    std::uint32_t notifyLeadSec() const { return UInt(kNotifyLeadOffset); }
    std::int32_t runProgram() const { return Int(kRunProgramOffset); }
    std::int32_t broadcastWarnings() const { return Int(kBroadcastWarningsOffset); }

    void setAutoSaveFiles(std::int32_t v) { SetInt(kAutoSaveFilesOffset, v); }
    void setShutdownWindows(std::int32_t v) { SetInt(kShutdownWindowsOffset, v); }
    void setTurnOffUps(std::int32_t v) { SetInt(kTurnOffUpsOffset, v); }
    void setAcFailDelaySec(std::uint32_t v) { SetUInt(kAcFailDelayOffset, v); }
    void setBatteryLowDelaySec(std::uint32_t v) { SetUInt(kBatteryLowDelayOffset, v); }
    void setUpsOffDelayIndex(std::int32_t v) { SetInt(kUpsOffDelayIndexOffset, v); }
    void setNotifyLeadSec(std::uint32_t v) { SetUInt(kNotifyLeadOffset, v); }
    void setRunProgram(std::int32_t v) { SetInt(kRunProgramOffset, v); }
    void setBroadcastWarnings(std::int32_t v) { SetInt(kBroadcastWarningsOffset, v); }

    // Texts read up to the first NUL or the end of the field.
    std::string communityName() const;
    std::string runProgramPath() const;
    // Writes the text and its NUL and leaves the rest of the field as it was.
    // A text longer than the field allows is refused (false, nothing written).
    bool setCommunityName(std::string_view text);
    bool setRunProgramPath(std::string_view text);

private:
    std::int32_t Int(std::size_t offset) const;
    std::uint32_t UInt(std::size_t offset) const { return static_cast<std::uint32_t>(Int(offset)); }
    void SetInt(std::size_t offset, std::int32_t value);
    void SetUInt(std::size_t offset, std::uint32_t value) {
        SetInt(offset, static_cast<std::int32_t>(value));
    }
    std::string Text(std::size_t offset, std::size_t size) const;
    bool SetText(std::size_t offset, std::size_t size, std::string_view text);

    std::array<std::uint8_t, kSize> m_bytes;
};

// The process-wide record: all zero until the service answers.
SettingsRecord& TheSettingsRecord();

// The turn-off delays, in seconds, that upsOffDelayIndex points into.
constexpr std::array<int, 18> UPS_OFF_DELAYS = {12,  18,  24,  30,  36,  42,  48,  54,  60,
                                                120, 180, 240, 300, 360, 420, 480, 540, 600};

// Minutes shown for a seconds field: seconds / 60, the remainder dropped.
constexpr std::uint32_t MinutesView(std::uint32_t seconds) { return seconds / 60; }
// Seconds stored for the minutes entered.
constexpr std::uint32_t SecondsFromMinutes(std::uint32_t minutes) { return minutes * 60; }

// "%d.%d.%d.%d" of the four bytes in order.
std::string HostAddressText(const std::array<std::uint8_t, 4>& address);

// The classic inet_addr parse: one to four parts, each decimal, octal (leading
// 0) or hexadecimal (0x); the last part fills the remaining bytes. Nothing when
// the text is not such an address.
bool ParseInetAddr(std::string_view text, std::array<std::uint8_t, 4>& address);

// Host text to address: a parse other than 255.255.255.255 is stored as it
// is; otherwise the system resolver (IPv4, blocking) gives its first address;
// otherwise 0.0.0.0.
std::array<std::uint8_t, 4> HostTextToAddress(const std::string& text);

// The longest prefix of text that is at most maxBytes long and does not end
// inside a character of the local (multibyte) encoding.
std::size_t FitTextBytes(std::string_view text, std::size_t maxBytes);
