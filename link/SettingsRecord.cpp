#include "link/SettingsRecord.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>

void SettingsRecord::DecodeReply(std::span<const std::uint8_t> datagram) {
    // The record is bytes 8-287 of the reply; what the datagram does not
    // carry reads as zero.
    constexpr std::size_t kRecordStart = 8;
    for (std::size_t i = 0; i < kSize; ++i) {
        const std::size_t at = kRecordStart + i;
        m_bytes[i] = at < datagram.size() ? datagram[at] : 0;
    }
}

std::array<std::uint8_t, 4> SettingsRecord::hostAddress() const {
    std::array<std::uint8_t, 4> address;
    std::copy_n(m_bytes.begin() + kHostAddressOffset, 4, address.begin());
    return address;
}

void SettingsRecord::setHostAddress(const std::array<std::uint8_t, 4>& address) {
    std::copy(address.begin(), address.end(), m_bytes.begin() + kHostAddressOffset);
}

std::int32_t SettingsRecord::Int(std::size_t offset) const {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        bits |= static_cast<std::uint32_t>(m_bytes[offset + i]) << (8 * i);
    }
    return static_cast<std::int32_t>(bits);
}

void SettingsRecord::SetInt(std::size_t offset, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        m_bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
}

std::string SettingsRecord::Text(std::size_t offset, std::size_t size) const {
    const auto* begin = reinterpret_cast<const char*>(m_bytes.data() + offset);
    const auto* end = std::find(begin, begin + size, '\0');
    return std::string(begin, end);
}

bool SettingsRecord::SetText(std::size_t offset, std::size_t size, std::string_view text) {
    // The field holds C text: whatever follows an embedded NUL would never be
    // read back, so the text ends there.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    if (text.size() + 1 > size) {
        return false;
    }
    std::copy(text.begin(), text.end(), m_bytes.begin() + offset);
    m_bytes[offset + text.size()] = 0;
    return true;
}

std::string SettingsRecord::communityName() const {
    return Text(kCommunityNameOffset, kCommunityNameSize);
}

std::string SettingsRecord::runProgramPath() const {
    return Text(kRunProgramPathOffset, kRunProgramPathSize);
}

bool SettingsRecord::setCommunityName(std::string_view text) {
    return SetText(kCommunityNameOffset, kCommunityNameSize, text);
}

bool SettingsRecord::setRunProgramPath(std::string_view text) {
    return SetText(kRunProgramPathOffset, kRunProgramPathSize, text);
}

SettingsRecord& TheSettingsRecord() {
    static SettingsRecord record;
    return record;
}

std::string HostAddressText(const std::array<std::uint8_t, 4>& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    return text;
}

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ParseInetAddr(std::string_view text, std::array<std::uint8_t, 4>& address) {
    // The text is C text: it ends at its first NUL.
    text = text.substr(0, std::min(text.find('\0'), text.size()));
    constexpr std::uint64_t kTooBig = 0x100000000ULL;
    std::uint32_t parts[3] = {};
    std::size_t partCount = 0;
    std::uint64_t value = 0;
    std::size_t at = 0;
    for (;;) {
        // Each part starts with a digit: 0x/0X hexadecimal, 0 octal, else decimal.
        if (at >= text.size() || !IsDigit(text[at])) {
            return false;
        }
        unsigned base = 10;
        if (text[at] == '0') {
            base = 8;
            if (at + 1 < text.size() && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                at + 2 < text.size() && HexValue(text[at + 2]) >= 0) {
                base = 16;
                at += 2;
            }
        }
        value = 0;
        for (; at < text.size(); ++at) {
            const int digit = HexValue(text[at]);
            if (digit < 0 || static_cast<unsigned>(digit) >= base) {
                break;
            }
            value = value * base + static_cast<unsigned>(digit);
            if (value >= kTooBig) {
                return false;
            }
        }
        if (at < text.size() && text[at] == '.') {
            if (partCount >= 3 || value > 0xFF) {
                return false;
            }
            parts[partCount++] = static_cast<std::uint32_t>(value);
            ++at;
        } else {
            break;
        }
    }
    // The address may be followed by white space (and whatever comes after
    // it), nothing else.
    if (at < text.size() && !IsSpace(text[at])) {
        return false;
    }
    // The last part fills the bytes the earlier parts left.
    constexpr std::uint64_t kLastPartMax[4] = {0xFFFFFFFFULL, 0xFFFFFFULL, 0xFFFFULL, 0xFFULL};
    if (value > kLastPartMax[partCount]) {
        return false;
    }
    std::uint32_t result = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < partCount; ++i) {
        result |= parts[i] << (8 * (3 - i));
    }
    for (std::size_t i = 0; i < 4; ++i) {
        address[i] = static_cast<std::uint8_t>(result >> (8 * (3 - i)));
    }
    return true;
}

std::array<std::uint8_t, 4> HostTextToAddress(const std::string& text) {
    std::array<std::uint8_t, 4> address{};
    constexpr std::array<std::uint8_t, 4> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF};
    if (ParseInetAddr(text, address) && address != kBroadcast) {
        return address;
    }
    // The text goes to the resolver as a name and nowhere else. A name with
    // an embedded NUL is not a name the resolver could have meant.
    if (text.empty() || text.find('\0') != std::string::npos) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return {};
    }
    address = {};
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
            const auto* ip = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
            std::memcpy(address.data(), &ip->sin_addr.s_addr, 4);
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

std::size_t FitTextBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text.size();
    }
    // Walk whole characters of the current locale's encoding and stop before
    // the first one that would not fit. A byte that starts no valid character
    // counts as a character of its own.
    std::mbstate_t state{};
    std::size_t fit = 0;
    while (fit < text.size()) {
        std::size_t length = std::mbrlen(text.data() + fit, text.size() - fit, &state);
        if (length == 0) {
            length = 1;  // an embedded NUL
        } else if (length == static_cast<std::size_t>(-1) ||
                   length == static_cast<std::size_t>(-2)) {
            state = std::mbstate_t{};
            length = 1;
        }
        if (fit + length > maxBytes) {
            break;
        }
        fit += length;
    }
    return fit;
}
