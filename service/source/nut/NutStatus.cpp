/*
 * Splits a status text at blanks and tabs and sets a flag for each word it knows, in whatever
 * order they come: "OB DISCHRG LB" sets onBattery and lowBattery.
 */
#include "service/source/nut/NutStatus.h"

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
        // Cleared before the word is looked at, so a status of unknown words alone is not empty.
        status.empty = false;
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
            status.waiting = true;
        }
        i = end;
    }
    return status;
}
