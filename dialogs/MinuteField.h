#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The check of a minute field of the settings dialog when its value is read
// back: first an unsigned whole number, then the field's range.
enum class MinuteCheck { Ok, NotANumber, OutOfRange };

struct MinuteField {
    int controlId;
    std::uint32_t min;
    std::uint32_t max;
};

// The three minute fields, in the order the dialog reads them back.
constexpr MinuteField kAcFailField{1017, 0, 2880};
constexpr MinuteField kBatteryLowField{1021, 0, 600};
constexpr MinuteField kNotifyField{1023, 1, 120};

// Blanks around the digits are allowed; a sign, any other character or an
// empty text is not a number. Digits too many for 32 bits are a number out of
// range. value is set only when the result is Ok.
MinuteCheck CheckMinutes(std::string_view text, std::uint32_t min, std::uint32_t max,
                         std::uint32_t* value);

// What the user is told when the check fails ("" for Ok), e.g.
// "Please enter an integer between 1 and 120."
std::string MinuteCheckMessage(MinuteCheck result, std::uint32_t min, std::uint32_t max);
