#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A status window that announced itself from a port of its own on 127.0.0.1:
// the port, and the account the kernel named as its socket's owner.
struct KeptWindow {
    std::uint16_t port = 0;
    uid_t uid = 0;
    bool operator==(const KeptWindow&) const = default;
};

// The announced windows, kept in the service's private runtime directory so
// that a restarted service (an upgrade, the watchdog, a crash) still reaches
// them: it keeps its socket, so they do not announce themselves again.
inline constexpr const char* kKeptWindowsFileName = "announced-windows";

// One "<port> <uid>" a line, oldest first.
std::string FormatKeptWindows(std::span<const KeptWindow> windows);

// The windows of a file's text, read as outside input: only whole lines
// (ended by a line break) of two decimal numbers, a port from 1 to 65535 and
// an account below (uid_t)-1, one blank between; any other line is skipped.
// At most `most` windows, the last ones of the text.
std::vector<KeptWindow> ParseKeptWindows(std::span<const std::uint8_t> text, std::size_t most);

class KeptWindowsFile {
public:
    // In runtimeDir; an empty one (no private directory) keeps nothing.
    explicit KeptWindowsFile(const std::string& runtimeDir);

    // The windows kept by an earlier run; none when there is no file.
    // Unfinished copies of an interrupted write are removed first.
    std::vector<KeptWindow> Read(std::size_t most, std::string* error = nullptr) const;
    // Replaces the file whole (mode 0600); no windows leave no file.
    bool Write(std::span<const KeptWindow> windows, std::string* error = nullptr) const;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
