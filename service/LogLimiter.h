#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Keeps the service's log readable under a flood: lines of one kind (the same
// text once every number in it is set aside) pass up to a few a second; the
// rest of that second is folded into one line, "… repeated N times", written
// once the second is over. Lines of other kinds are never held back.
class LogLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kLinesPerSecond = 5;
    static constexpr std::chrono::seconds kWindow{1};

    // The lines to write now for text: text itself, or nothing when it is
    // folded; a summary of lines of its kind folded in a second that is over
    // comes first.
    std::vector<std::string> Admit(const std::string& text, Clock::time_point now);
    // Summaries of the seconds that are over by now; all of them when final.
    std::vector<std::string> Flush(Clock::time_point now, bool final = false);
    // Whether folded lines wait for their second to end (a loop that sleeps
    // long wakes within the second to write them).
    bool Holding() const;

    // The kind of a line: its text with every run of digits as one '#'.
    static std::string KindOf(const std::string& text);

private:
    struct Kind {
        Clock::time_point windowStart;
        int shown = 0;
        std::uint64_t folded = 0;
        std::string lastFolded;
    };
    static std::string Summary(const Kind& kind);

    std::unordered_map<std::string, Kind> m_kinds;
};
