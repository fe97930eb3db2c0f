/*
 * Checks the text of a minute field and words the message for a refusal. CheckMinutes looks at
 * every character before it judges the size, so a wrong character takes precedence over a wrong
 * range. MinuteCheckMessage needs the same bounds as the check, or the text would name another
 * range.
 */
#include "dialogs/MinuteField.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

MinuteCheck CheckMinutes(std::string_view text, std::uint32_t min, std::uint32_t max,
                         std::uint32_t* value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    if (begin == end) {
        return MinuteCheck::NotANumber;
    }
    std::uint64_t number = 0;
    bool tooLarge = false;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return MinuteCheck::NotANumber;
        }
        // The number stops growing once it exceeds 32 bits, so the 64-bit sum cannot overflow, but
        // the scan goes on: "99999999999x" is NotANumber, not OutOfRange.
        if (!tooLarge) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            tooLarge = number > 0xFFFFFFFFull;
        }
    }
    if (tooLarge || number < min || number > max) {
        return MinuteCheck::OutOfRange;
    }
    // A caller that wants only the verdict may pass null.
    if (value != nullptr) {
        *value = static_cast<std::uint32_t>(number);
    }
    return MinuteCheck::Ok;
}

std::string MinuteCheckMessage(MinuteCheck result, std::uint32_t min, std::uint32_t max) {
    switch (result) {
        case MinuteCheck::Ok:
            return {};
        case MinuteCheck::NotANumber:
            return "Please enter an unsigned integer.";
        case MinuteCheck::OutOfRange:
            return "Please enter an integer between " + std::to_string(min) + " and " +
                   std::to_string(max) + ".";
    }
    return {};
}
