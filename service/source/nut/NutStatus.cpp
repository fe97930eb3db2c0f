/*
 * Splits a status text at blanks and tabs and records the known words, as bits for display and as
 * separate flags for the states that NutStateTracker acts on. "OL CHRG" sets online and the bits
 * Online and Charging.
 */
#include "service/source/nut/NutStatus.h"

#include "service/source/UpsFigures.h"

namespace {

struct WordRow {
    std::string_view word;
    UpsWord bit;
};
// clang-format off
constexpr WordRow kWords[] = {
    {"OL", UpsWord::Online},          {"OB", UpsWord::OnBattery},
    {"LB", UpsWord::LowBattery},      {"RB", UpsWord::ReplaceBattery},
    {"OVER", UpsWord::Overload},      {"BYPASS", UpsWord::Bypass},
    {"OFF", UpsWord::Off},            {"TRIM", UpsWord::Trim},
    {"BOOST", UpsWord::Boost},        {"CHRG", UpsWord::Charging},
    {"DISCHRG", UpsWord::Discharging}, {"CAL", UpsWord::Calibrating},
    {"FSD", UpsWord::ForcedShutdown},
};
// clang-format on

}  // namespace

NutStatus ParseNutStatus(std::string_view text) {
    NutStatus status;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t') {
            ++end;
        }
        const std::string_view word = text.substr(i, end - i);
        // Even an unknown word counts here, so empty stays true only for a text without words.
        status.empty = false;
        for (const WordRow& row : kWords) {
            if (word == row.word) {
                status.words |= static_cast<std::uint32_t>(row.bit);
                break;
            }
        }
        if (word == "OL") {
            status.online = true;
        } else if (word == "OB") {
            status.onBattery = true;
        } else if (word == "LB") {
            status.lowBattery = true;
        } else if (word == "FSD") {
            status.forcedShutdown = true;
        } else if (word == "CAL") {
            status.calibrating = true;
        } else if (word == "WAIT") {
            // WAIT has no row in kWords, so it sets this flag and no bit.
            status.waiting = true;
        }
        // A word has at least one character, so end is past i and the loop moves on.
        i = end;
    }
    return status;
}
