/*
 * Keeps the list of announced windows as short text lines between runs of the service. Write
 * replaces or removes the file, and Read cleans up, reads a bounded amount and passes it to
 * ParseKeptWindows, which drops bad lines one by one instead of refusing the file. With an empty
 * path both do nothing, and Write still reports success.
 */
#include "service/store/KeptWindows.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "service/store/AtomicFile.h"

namespace {

// "65535 4294967294\n": the longest line written.
constexpr std::size_t kLongestLine = 17;

// A decimal number of at most 10 digits, no sign, no leading blank.
std::optional<std::uint64_t> Decimal(std::string_view digits) {
    // Ten digits are enough for the largest 32-bit number, 4294967295, and even 9999999999 cannot
    // overflow the 64-bit value.
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::optional<KeptWindow> ParseLine(std::string_view line) {
    // The split is at the first blank; a second one ends up in the account part, where Decimal
    // refuses it.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> port = Decimal(line.substr(0, blank));
    const std::optional<std::uint64_t> uid = Decimal(line.substr(blank + 1));
    // The ranges are checked before the numbers are narrowed: port 65537 would otherwise turn into
    // 1. Account 4294967294 passes, while 4294967295, which is (uid_t)-1 and names no account,
    // does not.
    if (!port || !uid || *port == 0 || *port > std::numeric_limits<std::uint16_t>::max() ||
        *uid >= static_cast<std::uint64_t>(static_cast<uid_t>(-1))) {
        return std::nullopt;
    }
    return KeptWindow{static_cast<std::uint16_t>(*port), static_cast<uid_t>(*uid)};
}

}  // namespace

std::string FormatKeptWindows(std::span<const KeptWindow> windows) {
    std::string text;
    for (const KeptWindow& w : windows) {
        text += std::to_string(w.port) + " " + std::to_string(w.uid) + "\n";
    }
    return text;
}

std::vector<KeptWindow> ParseKeptWindows(std::span<const std::uint8_t> text, std::size_t most) {
    std::vector<KeptWindow> windows;
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\n', start);
        if (end == std::string_view::npos) {
            break;  // a line cut short (a file cut at the read limit) is not read
        }
        if (const std::optional<KeptWindow> w = ParseLine(all.substr(start, end - start))) {
            windows.push_back(*w);
        }
        start = end + 1;
    }
    // Lines are written oldest first, so the surplus goes from the front: with five windows and
    // most = 2, the first three are dropped.
    if (windows.size() > most) {
        windows.erase(windows.begin(), windows.end() - static_cast<std::ptrdiff_t>(most));
    }
    return windows;
}

KeptWindowsFile::KeptWindowsFile(const std::string& runtimeDir)
    : m_path(runtimeDir.empty() ? std::string() : runtimeDir + "/" + kKeptWindowsFileName) {}

std::vector<KeptWindow> KeptWindowsFile::Read(std::size_t most, std::string* error) const {
    if (m_path.empty()) {
        return {};
    }
    RemoveStaleTemporaries(m_path);
    // Room for twice the windows wanted: a few junk lines cost none of them.
    std::vector<std::uint8_t> bytes;
    // With most = 10 the limit is 2 * 10 * 17 = 340 bytes. If it cuts a line in two, the parser
    // leaves out the unfinished piece.
    if (ReadWholeFile(m_path, bytes, 2 * most * kLongestLine, nullptr, error) !=
        ReadFileStatus::Ok) {
        return {};
    }
    return ParseKeptWindows(bytes, most);
}

bool KeptWindowsFile::Write(std::span<const KeptWindow> windows, std::string* error) const {
    if (m_path.empty()) {
        return true;
    }
    if (windows.empty()) {
        // A file that is already gone is the state wanted, so ENOENT counts as success.
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT) {
            if (error != nullptr) {
                *error = "cannot remove " + m_path + ": " + std::strerror(errno);
            }
            return false;
        }
        return true;
    }
    const std::string text = FormatKeptWindows(windows);
    return WriteFileAtomically(m_path,
                               std::span<const std::uint8_t>(
                                   reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               error);
}
