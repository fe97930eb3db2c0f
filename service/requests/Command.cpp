/*
 * Turns the text of a command into a Command and back again. One table, kWords, serves both
 * directions: ParseCommand splits the text into words, looks up the first and checks the rest
 * against its row, while FormatCommand looks up the kind to spell it out. "countdown off" is
 * handled beside the table, as a second form of "countdown". MakesUpUpsState tells which commands
 * a real UPS's service has to refuse, and RefusedOnARealUps words that refusal.
 */
#include "service/requests/Command.h"

#include <charconv>
#include <vector>

namespace {

struct Word {
    const char* name;
    CommandKind kind;
    bool takesValue;
};

// A new kind needs a row here: without one ParseCommand calls it unknown and FormatCommand writes
// "status" for it. CountdownOff has no row, since both functions treat it on their own.
constexpr Word kWords[] = {
    {"connect", CommandKind::Connect, false},
    {"disconnect", CommandKind::Disconnect, false},
    {"connection", CommandKind::Connection, true},
    {"ac-failure", CommandKind::AcFailure, false},
    {"ac-normal", CommandKind::AcNormal, false},
    {"battery-low", CommandKind::BatteryLow, false},
    {"battery-normal", CommandKind::BatteryNormal, false},
    {"shutdown-warning", CommandKind::ShutdownWarning, false},
    {"shutdown-aborted", CommandKind::ShutdownAborted, false},
    {"ups-lost", CommandKind::UpsLost, false},
    {"ups-recovered", CommandKind::UpsRecovered, false},
    {"forced-shutdown", CommandKind::ForcedShutdown, false},
    {"event", CommandKind::Event, true},
    {"countdown", CommandKind::Countdown, true},
    {"close-monitor", CommandKind::CloseMonitor, false},
    {"status", CommandKind::Status, false},
    {"quit", CommandKind::Quit, false},
};

// The words are views into text and stay valid only as long as its characters do. Blanks and tabs
// separate them; a line end would stay part of its word.
std::vector<std::string_view> SplitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
            ++i;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') {
            ++i;
        }
        // Blanks at the end of the text leave start at its end, which must not count as an empty
        // word.
        if (i > start) {
            words.push_back(text.substr(start, i - start));
        }
    }
    return words;
}

bool ParseInt(std::string_view text, std::int32_t& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus sign but no plus sign.
    if (first != last && *first == '+') {
        ++first;
    }
    auto [ptr, ec] = std::from_chars(first, last, value);
    // The number must fill the whole text: "12x" stops short of last, "3000000000" is out of
    // range, and a lone "+" leaves nothing to read. value can change even when the result is
    // false, as it becomes 12 for "12x".
    return ec == std::errc() && ptr == last && first != last;
}

}  // namespace

bool ParseCommand(std::string_view text, Command& command, std::string& error) {
    const std::vector<std::string_view> words = SplitWords(text);
    if (words.empty()) {
        error = "no command";
        return false;
    }
    const Word* found = nullptr;
    for (const Word& word : kWords) {
        if (words[0] == word.name) {
            found = &word;
            break;
        }
    }
    if (found == nullptr) {
        error = "unknown command '" + std::string(words[0]) + "'";
        return false;
    }
    // Counts the command's own word too, so words[wanted] below is the first one too many.
    const size_t wanted = found->takesValue ? 2 : 1;
    if (words.size() < wanted) {
        error = "'" + std::string(found->name) + "' needs a number";
        return false;
    }
    if (words.size() > wanted) {
        error = "unexpected '" + std::string(words[wanted]) + "' after '" +
                std::string(found->name) + "'";
        return false;
    }
    // Filled in aside, so that the caller's command is unchanged after a failure.
    Command parsed{found->kind, 0};
    if (found->takesValue) {
        // Tested ahead of ParseInt, which would refuse "off" as a number. The value stays 0.
        if (found->kind == CommandKind::Countdown && words[1] == "off") {
            parsed.kind = CommandKind::CountdownOff;
        } else if (!ParseInt(words[1], parsed.value)) {
            error = "'" + std::string(words[1]) + "' is not a whole number";
            return false;
        } else if (found->kind == CommandKind::Countdown && parsed.value < 0) {
            error = "a countdown cannot be negative";
            return false;
        }
    }
    command = parsed;
    return true;
}

std::string FormatCommand(const Command& command) {
    if (command.kind == CommandKind::CountdownOff) {
        return "countdown off";
    }
    for (const Word& word : kWords) {
        if (word.kind == command.kind) {
            std::string text = word.name;
            if (word.takesValue) {
                text += " " + std::to_string(command.value);
            }
            return text;
        }
    }
    return "status";
}

const char* CommandSummary() {
    return "  connect | disconnect       connection to the monitored host (notice state 1 / 0)\n"
           "  connection <state>         a connection notice with that raw state\n"
           "  ac-failure | ac-normal     AC power fails (countdown starts) / returns (aborts it)\n"
           "  battery-low | battery-normal\n"
           "                             battery low (countdown shortened) / normal (aborts\n"
           "                             the countdown unless AC has failed)\n"
           "  shutdown-warning | shutdown-aborted\n"
           "  ups-lost | ups-recovered   contact with the UPS lost / back\n"
           "  forced-shutdown            the UPS orders a shutdown: warning, countdown <= 5 s\n"
           "  event <code>               a raw event notice, no change of state\n"
           "  countdown <seconds>        start the shutdown countdown\n"
           "  countdown off              stop it without an abort event\n"
           "  close-monitor              ask the monitor window to close\n"
           "  status                     print the simulated state (control only)\n"
           "  quit                       end the daemon\n";
}

// A kind not listed here counts as made up, so a newly added one is refused on a real UPS until
// someone lists it.
bool MakesUpUpsState(CommandKind kind) {
    switch (kind) {
        case CommandKind::ShutdownAborted:
        case CommandKind::CountdownOff:
        case CommandKind::CloseMonitor:
        case CommandKind::Status:
        case CommandKind::Quit:
            return false;
        default:
            return true;
    }
}

// The text has to begin with "error": RunControl goes by that to end with status 3.
std::string RefusedOnARealUps(const Command& command) {
    return "error: refused '" + FormatCommand(command) +
           "': it would make up what the UPS says, and this service watches a real UPS "
           "(simulated events only with --demo or --scenario; here: status, "
           "shutdown-aborted, countdown off, close-monitor, quit)";
}
