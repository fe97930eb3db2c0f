/*
 * Turns scenario text into a Scenario, one line at a time. ParseScenario gathers hosts, apps,
 * options and timed steps in a local copy that replaces the caller's only once the whole text is
 * accepted. Times are whole milliseconds that may repeat but not go down, and 'loop' ends the list
 * of items. LoadScenarioFile reads a file up to a size limit and hands its bytes to that parser.
 */
#include "service/source/sim/Scenario.h"

#include <arpa/inet.h>

#include <charconv>

#include "service/store/AtomicFile.h"

namespace {

// Counted before trimming, so blanks and a trailing '\r' count too.
constexpr std::size_t kMaxLineLength = 4096;
constexpr std::size_t kMaxScenarioBytes = 4 * 1024 * 1024;
// A step time beyond this many seconds is refused (about 31 years).
constexpr std::int64_t kMaxSeconds = 1'000'000'000;

// The result points into the caller's characters and lives only as long as they do. '\r' is
// dropped at the back only, which lets files with CRLF line ends parse like those with LF.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

// Only the first run of blanks splits, so "app Text Editor" gives "app" and "Text Editor": names
// and paths keep their inner spaces.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view s) {
    size_t end = 0;
    while (end < s.size() && s[end] != ' ' && s[end] != '\t') {
        ++end;
    }
    return {s.substr(0, end), Trim(s.substr(end))};
}

// Seconds with up to three decimals, as milliseconds.
bool ParseSeconds(std::string_view text, std::int64_t& ms) {
    const size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
    // "2.5" passes; ".5", "5." and "2.5000" are refused.
    if (whole.empty() || fraction.size() > 3 ||
        (dot != std::string_view::npos && fraction.empty())) {
        return false;
    }
    std::int64_t seconds = 0;
    // from_chars stops at the first character it cannot use, so "12x" is caught only by comparing
    // the end pointer. The upper limit keeps the multiplication by 1000 below far inside 64 bits.
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), seconds);
    if (ec != std::errc() || p != whole.data() + whole.size() || seconds < 0 ||
        seconds > kMaxSeconds) {
        return false;
    }
    std::int64_t milli = 0;
    // Three places are worked out whatever was written, a missing digit counting as 0. For "2.5"
    // milli goes 5, 50, 500 and the result is 2500; "2.05" gives 2050.
    for (size_t i = 0; i < 3; ++i) {
        milli *= 10;
        if (i < fraction.size()) {
            if (fraction[i] < '0' || fraction[i] > '9') {
                return false;
            }
            milli += fraction[i] - '0';
        }
    }
    ms = seconds * 1000 + milli;
    return true;
}

bool ParseKind(std::string_view text, std::int32_t& kind) {
    if (text == "1" || text == "S") {
        kind = 1;
    } else if (text == "2" || text == "N") {
        kind = 2;
    } else if (text == "3" || text == "?") {
        kind = 3;
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool ParseScenario(std::string_view text, const std::string& fileName, Scenario& scenario,
                   std::string& error) {
    Scenario parsed;
    int lineNumber = 0;
    // Time of the last accepted step: the base for "+" times and the lowest value an absolute time
    // may have.
    std::int64_t lastMs = 0;
    int loopLine = 0;
    // Captures by reference, so the message names the line being read at the moment of the call.
    auto fail = [&](const std::string& what) {
        error = fileName + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view raw = text.substr(pos, end - pos);
        // For a last line without '\n' this lands one past the end, which ends the loop. A '\n' at
        // the very end adds no empty line.
        pos = end + 1;
        ++lineNumber;
        if (raw.size() > kMaxLineLength) {
            return fail("line longer than " + std::to_string(kMaxLineLength) + " characters");
        }
        // inet_pton below reads a C string and would stop at a NUL, accepting an address with
        // anything behind it.
        if (raw.find('\0') != std::string_view::npos) {
            return fail("line holds a NUL character");
        }
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        auto [word, rest] = FirstWord(line);
        // Checked after the skip above, so blank and comment lines may still follow 'loop'; a
        // second 'loop' is refused here too.
        if (parsed.loopMs) {
            return fail("nothing may follow 'loop'");
        }
        if (word == "host") {
            auto [kindText, addressText] = FirstWord(rest);
            HostListEntry entry;
            if (!ParseKind(kindText, entry.kind)) {
                return fail("host kind must be 1, 2, 3, S, N or ?, not '" + std::string(kindText) +
                            "'");
            }
            const std::string address(addressText);
            in_addr parsedAddress{};
            if (address.empty() || inet_pton(AF_INET, address.c_str(), &parsedAddress) != 1) {
                return fail("'" + address + "' is not a dotted IPv4 address");
            }
            const auto* b = reinterpret_cast<const std::uint8_t*>(&parsedAddress.s_addr);
            entry.address = {b[0], b[1], b[2], b[3]};
            if (parsed.hosts.size() >= kMaxHostListEntries) {
                return fail("more than " + std::to_string(kMaxHostListEntries) + " hosts");
            }
            parsed.hosts.push_back(entry);
            continue;
        }
        if (word == "app") {
            if (rest.empty()) {
                return fail("'app' needs a name");
            }
            // Starts with no files; the 'file' lines that follow go to this entry until the next
            // 'app'. A name given twice makes two entries.
            parsed.apps.push_back({std::string(rest), {}});
            continue;
        }
        if (word == "figures") {
            if (!rest.empty()) {
                return fail("unexpected '" + std::string(rest) + "' after 'figures'");
            }
            parsed.figures = true;
            continue;
        }
        if (word == "file") {
            if (parsed.apps.empty()) {
                return fail("'file' before any 'app'");
            }
            if (rest.empty()) {
                return fail("'file' needs a path");
            }
            parsed.apps.back().files.emplace_back(rest);
            continue;
        }
        // The line is trimmed and not empty, so word has at least one character for front() to
        // read.
        const bool relative = word.front() == '+';
        std::int64_t ms = 0;
        if (!ParseSeconds(relative ? word.substr(1) : word, ms)) {
            return fail("'" + std::string(word) +
                        "' is neither a time in seconds nor host, app, file or figures");
        }
        // After a step at 3000 ms, "+2.5" gives 5500; before any step it counts from 0. An equal
        // absolute time is allowed, so several commands can share one moment and stay in file
        // order.
        if (relative) {
            ms += lastMs;
        } else if (ms < lastMs) {
            return fail("time " + std::string(word) + " goes back before the step above");
        }
        if (rest.empty()) {
            return fail("a time needs a command after it");
        }
        // The length of a round has passed the order check above, so it is never shorter than the
        // time of the last step. In the demo the last step is at 59 s and the round is 63 s, which
        // leaves 4 s before the first step comes again.
        if (rest == "loop") {
            if (ms == 0) {
                return fail("a round of 'loop' must last longer than 0 seconds");
            }
            parsed.loopMs = ms;
            loopLine = lineNumber;
            lastMs = ms;
            continue;
        }
        Command command;
        std::string why;
        if (!ParseCommand(rest, command, why)) {
            return fail(why);
        }
        if (command.kind == CommandKind::Status) {
            return fail("'status' is a control command, not a scenario step");
        }
        parsed.steps.push_back({ms, command, lineNumber});
        lastMs = ms;
    }
    // Can only be known at the end, when lineNumber may have moved on over comments, hence
    // loopLine instead of fail(). Without 'loop', a text with no steps is accepted, even an empty
    // one.
    if (parsed.loopMs && parsed.steps.empty()) {
        error = fileName + ":" + std::to_string(loopLine) + ": 'loop' without any step to repeat";
        return false;
    }
    scenario = std::move(parsed);
    return true;
}

std::vector<ClosedApp> ScenarioApps(const Scenario& scenario) {
    if (!scenario.apps.empty()) {
        return scenario.apps;
    }
    return {{"Text Editor", {"/home/user/Documents/letter.txt"}}};
}

bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error) {
    std::vector<std::uint8_t> bytes;
    bool truncated = false;
    std::string why;
    switch (ReadWholeFile(path, bytes, kMaxScenarioBytes, &truncated, &why)) {
        case ReadFileStatus::Missing:
            error = path + ": no such file";
            return false;
        case ReadFileStatus::Failed:
            error = why;
            return false;
        case ReadFileStatus::Ok:
            break;
    }
    // A cut file is refused as a whole: its last line could be incomplete and still parse as
    // something else.
    if (truncated) {
        error = path + ": larger than " + std::to_string(kMaxScenarioBytes) + " bytes";
        return false;
    }
    return ParseScenario({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, path,
                         scenario, error);
}

std::string_view DemoScenarioText() {
    return R"(# Built-in demo: every state of the status window, a step every 3-4 seconds.
host 1 192.0.2.10
host 2 192.0.2.20
host 3 192.0.2.30
app Text Editor
file /home/user/Documents/letter.txt
file /home/user/Documents/notes.txt
app Spreadsheet
file /home/user/Documents/budget.ods
# The simulated UPS gives its charge, runtime and load.
figures
0 connect
# AC fails: the countdown starts from the settings' AC failure delay.
3 ac-failure
# Battery low: the shorter battery delay takes over.
7 battery-low
# Jump close to the warning time so that the warning comes soon.
11 countdown 64
# ... EVT_SHUTDOWN_WARNING follows on its own at notifyLeadSec (60 s).
# AC returns: the countdown is aborted.
18 ac-normal
22 battery-normal
25 ups-lost
29 disconnect
32 connect
# Connected while the UPS is lost.
36 ups-recovered
40 ac-failure
43 countdown 5
# At zero: CLOSEAPP.INI is written, nothing is switched off.
51 ac-normal
55 disconnect
59 connect
63 loop
)";
}
