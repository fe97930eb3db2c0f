/*
 * Reads UPower's own action settings out of its configuration text. ReadUPowerPolicy loads the
 * file and ParseUPowerPolicy goes through it line by line, overwriting the defaults of a fresh
 * UPowerPolicy with the usable values it finds.
 */
#include "service/source/upower/UPowerPolicy.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace {

std::string_view Trim(std::string_view text) {
    // The '\r' takes care of lines that end in CR LF.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Takes a value only if all of it is a non-negative int: "5" is stored, while "5%", "-1" and an
// empty or overflowing value leave out as it was.
void ReadInt(std::string_view value, int& out) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error == std::errc() && end == value.data() + value.size() && parsed >= 0) {
        out = parsed;
    }
}

}  // namespace

std::string UPowerPolicy::Level() const {
    return usePercentage ? std::to_string(percentageAction) + " % (PercentageAction)"
                         : std::to_string(timeAction) + " s to empty (TimeAction)";
}

UPowerPolicy ParseUPowerPolicy(std::string_view text) {
    UPowerPolicy policy;
    bool inSection = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line[0] == '[') {
            // Another section's header switches this off again, so equal keys elsewhere are
            // ignored.
            inSection = line == "[UPower]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSection || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "UsePercentageForPolicy") {
            // Anything but the exact text "false" counts as true, even an empty value.
            policy.usePercentage = value != "false";
        } else if (key == "PercentageAction") {
            ReadInt(value, policy.percentageAction);
        } else if (key == "TimeAction") {
            ReadInt(value, policy.timeAction);
        } else if (key == "CriticalPowerAction" && !value.empty()) {
            policy.action = std::string(value);
        }
    }
    return policy;
}

UPowerPolicy ReadUPowerPolicy(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    return ParseUPowerPolicy(text.str());
}
