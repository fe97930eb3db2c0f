#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A running shutdown countdown kept on disk, so that a service restarted in
// the same outage (after a crash, a kill or a watchdog restart) goes on from
// its deadline instead of starting over: the deadline as wall-clock seconds,
// why it runs (an Urgency's number), and the boot it belongs to. A file of
// another boot is never used: a machine that comes back on line power must
// not power off again for an old outage.
//
// The file: three lines, "boot <id>", "deadline <seconds since 1970>",
// "urgency <n>".
class CountdownFile {
public:
    struct Saved {
        std::int64_t deadline = 0;
        int urgency = 0;
    };

    explicit CountdownFile(std::string path, std::string bootId = CurrentBootId());

    // Nothing when there is no file, it is damaged, or of another boot.
    std::optional<Saved> Read() const;
    bool Write(const Saved& saved, std::string* error = nullptr) const;
    void Remove() const;

    const std::string& path() const { return m_path; }
    // The kernel's id of this boot; empty where it cannot be read.
    static std::string CurrentBootId();

private:
    std::string m_path;
    std::string m_bootId;
};

constexpr const char* kCountdownFileName = "countdown.state";
