/*
 * Checks the validation of minute values typed as text, and the messages shown for bad ones.
 * CheckMinutes gets the text and a field's bounds, answers with a verdict and hands out the number
 * through a pointer. The table tries both sides of the fields' limits, along with text that is no
 * number and numbers too large for 32 bits.
 */
#include "dialogs/MinuteField.h"

#include <gtest/gtest.h>

namespace {

struct MinuteCase {
    const char* name;
    const char* text;
    MinuteField field;
    MinuteCheck result;
    // Compared only when the result is Ok; in the other rows the 0 is a filler.
    std::uint32_t value;
};

// clang-format off
const MinuteCase kCases[] = {
    {"Empty",                 "",            kAcFailField,     MinuteCheck::NotANumber, 0},
    {"OnlyBlanks",            "   ",         kAcFailField,     MinuteCheck::NotANumber, 0},
    {"Letters",               "ten",         kAcFailField,     MinuteCheck::NotANumber, 0},
    {"Negative",              "-1",          kAcFailField,     MinuteCheck::NotANumber, 0},
    {"PlusSign",              "+1",          kAcFailField,     MinuteCheck::NotANumber, 0},
    {"TrailingLetter",        "12a",         kAcFailField,     MinuteCheck::NotANumber, 0},
    {"InnerBlank",            "1 2",         kAcFailField,     MinuteCheck::NotANumber, 0},
    {"Decimal",               "1.5",         kAcFailField,     MinuteCheck::NotANumber, 0},
    {"ZeroAcFail",            "0",           kAcFailField,     MinuteCheck::Ok,         0},
    {"TopAcFail",             "2880",        kAcFailField,     MinuteCheck::Ok,         2880},
    {"AboveAcFail",           "2881",        kAcFailField,     MinuteCheck::OutOfRange, 0},
    {"TopBatteryLow",         "600",         kBatteryLowField, MinuteCheck::Ok,         600},
    {"AboveBatteryLow",       "601",         kBatteryLowField, MinuteCheck::OutOfRange, 0},
    {"ZeroNotify",            "0",           kNotifyField,     MinuteCheck::OutOfRange, 0},
    {"OneNotify",             "1",           kNotifyField,     MinuteCheck::Ok,         1},
    {"TopNotify",             "120",         kNotifyField,     MinuteCheck::Ok,         120},
    {"AboveNotify",           "121",         kNotifyField,     MinuteCheck::OutOfRange, 0},
    {"BlanksAround",          " 7\t",        kNotifyField,     MinuteCheck::Ok,         7},
    {"LeadingZeros",          "0007",        kNotifyField,     MinuteCheck::Ok,         7},
    {"LargestUnsigned",       "4294967295",  kAcFailField,     MinuteCheck::OutOfRange, 0},
    {"Beyond32Bits",          "4294967296",  kAcFailField,     MinuteCheck::OutOfRange, 0},
    {"ManyDigits",            "99999999999999999999999", kAcFailField, MinuteCheck::OutOfRange, 0},
    {"WrapsTo60If32Bit",      "4294967356",  kAcFailField,     MinuteCheck::OutOfRange, 0},
};
// clang-format on

class MinuteChecks : public testing::TestWithParam<MinuteCase> {};

// The text is judged as a number before the bounds are looked at. So -1 is NotANumber because of
// its sign, while a long run of digits is OutOfRange. 4294967356 is 2^32 + 60: arithmetic that
// wrapped at 32 bits would see 60 and accept it.
TEST_P(MinuteChecks, NumberFirstThenRange) {
    const MinuteCase& c = GetParam();
    // A marker above the largest bound, 2880, so no accepted value can equal it. If it is still
    // there after a refusal, CheckMinutes left the output alone.
    std::uint32_t value = 999999;
    EXPECT_EQ(CheckMinutes(c.text, c.field.min, c.field.max, &value), c.result);
    EXPECT_EQ(value, c.result == MinuteCheck::Ok ? c.value : 999999u);
}

INSTANTIATE_TEST_SUITE_P(MinuteField, MinuteChecks, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The bounds appear in the OutOfRange message alone; NotANumber ignores them, and Ok gives an
// empty string.
TEST(MinuteField, MessagesNameTheProblemAndBothBounds) {
    EXPECT_EQ(MinuteCheckMessage(MinuteCheck::OutOfRange, 1, 120),
              "Please enter an integer between 1 and 120.");
    EXPECT_EQ(MinuteCheckMessage(MinuteCheck::OutOfRange, 0, 2880),
              "Please enter an integer between 0 and 2880.");
    EXPECT_EQ(MinuteCheckMessage(MinuteCheck::NotANumber, 0, 600),
              "Please enter an unsigned integer.");
    EXPECT_EQ(MinuteCheckMessage(MinuteCheck::Ok, 0, 600), "");
}

}  // namespace
