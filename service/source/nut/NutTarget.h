#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Which UPS on which upsd, in NUT's own notation: UPS@HOST[:PORT], or
// HOST[:PORT] for the first UPS that the server lists.
struct NutTarget {
    static constexpr std::uint16_t kDefaultPort = 3493;
    std::string ups;  // empty: the first one listed
    std::string host;
    std::uint16_t port = kDefaultPort;
};

// A UPS or host name that can go into a request line as one word: no blanks,
// quotes, backslashes or control characters.
bool IsPlainNutName(std::string_view name);

// False with a reason for a malformed text.
bool ParseNutTarget(std::string_view text, NutTarget& target, std::string& error);
std::string FormatNutTarget(const NutTarget& target);

// Credentials for LOGIN. The password comes from a file that must belong to
// the service's user and be readable by no one else.
struct NutLogin {
    std::string user;
    std::string password;
};

// Reads the first line of the file as the password. False with a message
// fit for the user when the file is missing, not the user's own, open to
// others, empty or not a plain text line.
bool ReadNutPasswordFile(const std::string& path, std::string& password, std::string& error);
