// What NUT's status words and variables become: the status words as bits,
// LIST VAR's variables as figures, a figure not given left empty.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "service/source/nut/NutStatus.h"
#include "service/source/nut/NutVars.h"

namespace {

// Folds the words into one mask with OR, so their order and any repeats make no difference, and an
// empty list gives 0.
std::uint32_t Bits(std::initializer_list<UpsWord> words) {
    std::uint32_t bits = 0;
    for (UpsWord w : words) {
        bits |= static_cast<std::uint32_t>(w);
    }
    return bits;
}

// One row of the status table. The name becomes the end of the gtest test name, so it must be
// unique within the suite and hold only letters, digits and underscores.
struct WordsCase {
    const char* name;
    const char* status;
    // The complete mask expected, not just the bits of interest; 0 means that no word may be
    // recognized, as for "OLRB OVERX".
    std::uint32_t words;
};

class NutStatusBits : public testing::TestWithParam<WordsCase> {};

TEST_P(NutStatusBits, BecomeTheirBits) {
    // Equality over the whole mask, so a bit too many fails as surely as a missing one: "OL HB
    // ALARM" has to give the Online bit and nothing else.
    EXPECT_EQ(ParseNutStatus(GetParam().status).words, GetParam().words);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(NutFigures, NutStatusBits, testing::Values(
    WordsCase{"OnLine",              "OL",                Bits({UpsWord::Online})},
    WordsCase{"ReplaceBattery",      "OL RB",             Bits({UpsWord::Online, UpsWord::ReplaceBattery})},
    WordsCase{"Overload",            "OL OVER",           Bits({UpsWord::Online, UpsWord::Overload})},
    WordsCase{"Bypass",              "OL BYPASS",         Bits({UpsWord::Online, UpsWord::Bypass})},
    WordsCase{"OutputOff",           "OFF",               Bits({UpsWord::Off})},
    WordsCase{"TrimAndBoost",        "OL TRIM BOOST",     Bits({UpsWord::Online, UpsWord::Trim, UpsWord::Boost})},
    WordsCase{"Charging",            "OL CHRG",           Bits({UpsWord::Online, UpsWord::Charging})},
    WordsCase{"DischargingIsNotCharging", "OB DISCHRG",   Bits({UpsWord::OnBattery, UpsWord::Discharging})},
    WordsCase{"Calibration",         "OB CAL",            Bits({UpsWord::OnBattery, UpsWord::Calibrating})},
    WordsCase{"LowAndForced",        "OB LB FSD",         Bits({UpsWord::OnBattery, UpsWord::LowBattery, UpsWord::ForcedShutdown})},
    WordsCase{"PartOfAWordIsNoWord", "OLRB OVERX",        0},
    WordsCase{"UnknownWordsIgnored", "OL HB ALARM",       Bits({UpsWord::Online})},
    WordsCase{"Tabs",                "OL\tRB",            Bits({UpsWord::Online, UpsWord::ReplaceBattery})}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

using Vars = std::vector<std::pair<std::string, std::string>>;

struct VarsCase {
    const char* name;
    // A vector of pairs and not a map, because the order written in the table is the order in
    // which the variables are fed in.
    Vars vars;
    UpsFigures expected;
};

// Builds an expected value from a default one, so a row names only the figures it cares about and
// the rest must stay as they were. The parameter is a plain function pointer: a lambda passed here
// cannot capture anything.
UpsFigures With(void (*set)(UpsFigures&)) {
    UpsFigures f;
    set(f);
    return f;
}

class NutVarsToFigures : public testing::TestWithParam<VarsCase> {};

TEST_P(NutVarsToFigures, TakeWhatTheUpsGives) {
    UpsFigures figures;
    // All variables of a row go into the same object, so a later one meets what an earlier one
    // left. The precedence rows depend on this: temperature 31 then 28 must end as 28, while model
    // "Smart-UPS 750" then "SMT750I" must keep the first. Neither "last wins" nor "first wins"
    // would pass both.
    for (const auto& [name, value] : GetParam().vars) {
        TakeNutVar(figures, name, value);
    }
    // Compares the whole set of figures, so a refused value must leave no trace: a charge of "250"
    // has to end equal to a default UpsFigures.
    EXPECT_EQ(figures, GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(NutFigures, NutVarsToFigures, testing::Values(
    VarsCase{"Nothing", {}, UpsFigures{}},
    VarsCase{"EveryFigure",
             {{"battery.charge", "73"}, {"battery.runtime", "1260"}, {"battery.voltage", "13.6"},
              {"device.mfr", "Pylon Labs"}, {"device.model", "Test UPS 1500"},
              {"input.voltage", "229.0"}, {"output.voltage", "230"}, {"ups.load", "31"},
              {"ups.temperature", "28.5"}},
             With([](UpsFigures& f) {
                 // The nine values all differ, so a figure stored in the wrong field shows up as a
                 // mismatch.
                 f.chargePercent = 73; f.runtimeSec = 1260; f.batteryVoltage = 13.6;
                 f.manufacturer = "Pylon Labs"; f.model = "Test UPS 1500"; f.inputVoltage = 229;
                 f.outputVoltage = 230; f.loadPercent = 31; f.temperatureC = 28.5; })},
    VarsCase{"ZeroChargeIsGiven",  {{"battery.charge", "0"}},
             With([](UpsFigures& f) { f.chargePercent = 0; })},
    VarsCase{"NoNumberIsNotGiven", {{"battery.charge", "unknown"}, {"ups.load", ""}}, UpsFigures{}},
    VarsCase{"ChargeOutOfRange",   {{"battery.charge", "250"}}, UpsFigures{}},
    VarsCase{"NegativeRuntime",    {{"battery.runtime", "-1"}}, UpsFigures{}},
    VarsCase{"FractionalRuntime",  {{"battery.runtime", "1259.9"}},
             With([](UpsFigures& f) { f.runtimeSec = 1259; })},
    VarsCase{"NegativeTemperature", {{"battery.temperature", "-5"}},
             With([](UpsFigures& f) { f.temperatureC = -5; })},
    VarsCase{"UpsTemperatureWins", {{"battery.temperature", "31"}, {"ups.temperature", "28"}},
             With([](UpsFigures& f) { f.temperatureC = 28; })},
    VarsCase{"DeviceModelWins",    {{"device.model", "Smart-UPS 750"}, {"ups.model", "SMT750I"}},
             With([](UpsFigures& f) { f.model = "Smart-UPS 750"; })},
    VarsCase{"UpsModelStandsIn",   {{"ups.mfr", "APC"}, {"ups.model", "Back-UPS ES 700"}},
             With([](UpsFigures& f) { f.manufacturer = "APC"; f.model = "Back-UPS ES 700"; })},
    VarsCase{"ControlsInATextAreMasked", {{"device.model", "A\x1b[2JB"}},
             With([](UpsFigures& f) { f.model = "A?[2JB"; })},
    VarsCase{"LongTextCutBeforeACharacter", {{"device.model", std::string(63, 'm') + "\xC3\xA9"}},
             With([](UpsFigures& f) { f.model = std::string(63, 'm'); })},
    VarsCase{"OtherVariablesIgnored", {{"driver.name", "dummy-ups"}, {"ups.status", "OL"}},
             UpsFigures{}}),
    [](const auto& i) { return std::string(i.param.name); });
// clang-format on

}  // namespace
