#pragma once

#include <string>

// The text with its line breaks turned into blanks, for formats that keep
// one item a line (an INI value, a status for systemd).
inline std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}
