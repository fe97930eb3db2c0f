// From what UPower says of a UPS to changes of the small state: one per
// change, never one per signal; the user's thresholds on UPower's figures;
// and the changes that bring the service to another source's state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/source/LowThresholds.h"
#include "service/source/UpsSnapshot.h"
#include "service/source/upower/UPowerStateTracker.h"

namespace {

using C = UpsChange;

// UPower's State values and warning levels, by name.
constexpr std::uint32_t kCharging = 1, kDischarging = 2, kEmpty = 3, kFull = 4,
                        kPendingCharge = 5, kPendingDischarge = 6, kUnknown = 0;
// The two number ranges overlap: 2 is discharging both as a state and as a warning level, hence
// the separate kWarnDischarging. A warning passed where a state belongs would compile and mean
// something else.
constexpr std::uint32_t kNone = 1, kWarnDischarging = 2, kLow = 3, kCritical = 4, kAction = 5;

// Connected and Disconnected are about the contact with UPower itself. Gone is about the UPS while
// that contact stands, and leads to UpsLost instead of Disconnected.
enum class Input { Connected, Disconnected, Reading, Gone };

struct Step {
    Input input;
    // Read by the test only when the input is Reading; the other inputs leave it empty.
    UPowerReading reading;
    // The whole list this step must yield, in order, as vectors compare element by element:
    // AcFailure comes before BatteryLow when one reading causes both. An empty list demands
    // silence.
    std::vector<UpsChange> changes;
};

// A step without a reading, as in On(Input::Gone, {C::UpsLost}).
Step On(Input input, std::vector<UpsChange> changes) {
    return {input, {}, std::move(changes)};
}

// A reading: state, warning level, percentage, seconds to empty (nullopt:
// not given), present.
Step Read(std::uint32_t state, std::uint32_t warning, std::optional<double> percentage,
          std::optional<std::int64_t> timeToEmpty, std::vector<UpsChange> changes,
          bool present = true) {
    // The members are filled by position, so this line depends on the order in which UPowerReading
    // declares them. The last two stay empty, as no story here looks at them.
    return {Input::Reading, {state, warning, percentage, timeToEmpty, present, {}, {}},
            std::move(changes)};
}

struct Story {
    const char* name;
    // Given to the tracker once at its construction, so they hold for the whole story.
    LowThresholds thresholds;
    // Played in order on one tracker. What a step expects depends on all those before it, so
    // moving or removing one can change the lists of later steps.
    std::vector<Step> steps;
};

class UPowerTracker : public testing::TestWithParam<Story> {};

// In PowerFailsAndReturns the first discharging reading, at 98 %, gives AcFailure. The next at 90
// % and the pending discharge give nothing, and the pending charge gives AcNormal. The last
// reading, charging at 91 %, is again no news.
TEST_P(UPowerTracker, ChangesOnlyOnChange) {
    // Built anew for each story, so no state leaks from one to another.
    UPowerStateTracker tracker(GetParam().thresholds);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        // There is no default case: a new Input needs its own case here, or its steps would feed
        // the tracker nothing.
        switch (step.input) {
            case Input::Connected:
                tracker.Connected();
                break;
            case Input::Disconnected:
                tracker.Disconnected();
                break;
            case Input::Reading:
                tracker.Reading(step.reading);
                break;
            case Input::Gone:
                tracker.UpsGone();
                break;
        }
        // The changes are taken after every single step, so that each list belongs to one input
        // and nothing piles up for the next. A mismatch does not end the story; the index, counted
        // from 0, tells which step it was.
        EXPECT_EQ(tracker.TakeChanges(), step.changes) << "step " << index;
        ++index;
    }
}

// With no thresholds set, only UPower's own word can make the battery low: a warning of kLow or
// above while discharging, or the state kEmpty.
const LowThresholds kNoThresholds{};
// Low at 50 % charge or at 300 s of runtime, whichever comes first. On battery, 51 % with 301 s is
// not low, 50 % with 1000 s is, and so is 90 % with 300 s. On line power 40 % with 200 s stays
// silent.
const LowThresholds kHalfOr300s{50, 300};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stories, UPowerTracker, testing::Values(
    Story{"PowerFailsAndReturns", kNoThresholds, {
        On(Input::Connected, {C::Connected}), On(Input::Connected, {}),
        Read(kFull, kNone, 100, 0, {}), Read(kCharging, kNone, 99, 0, {}),
        Read(kDischarging, kWarnDischarging, 98, 1800, {C::AcFailure}),
        Read(kDischarging, kWarnDischarging, 90, 1500, {}),
        Read(kPendingDischarge, kWarnDischarging, 90, 1500, {}),
        Read(kPendingCharge, kNone, 90, 0, {C::AcNormal}),
        Read(kCharging, kNone, 91, 0, {})}},
    Story{"LowAndCriticalWarningsOnBattery", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kWarnDischarging, 40, 600, {C::AcFailure}),
        Read(kDischarging, kLow, 20, 300, {C::BatteryLow}),
        Read(kDischarging, kCritical, 5, 60, {}),
        Read(kDischarging, kAction, 2, 30, {}),
        Read(kCharging, kNone, 3, 0, {C::AcNormal, C::BatteryNormal})}},
    Story{"ALowWarningOnLineIsNoLowBattery", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kCharging, kLow, 10, 0, {}),
        Read(kDischarging, kLow, 10, 0, {C::AcFailure, C::BatteryLow})}},
    Story{"AnEmptyBatteryIsOnBatteryAndLow", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kEmpty, kNone, 0, 0, {C::AcFailure, C::BatteryLow})}},
    Story{"AnUnknownStateSaysNothingOfAc", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kNone, 80, 0, {C::AcFailure}),
        Read(kUnknown, kNone, 80, 0, {}),
        Read(kFull, kNone, 100, 0, {C::AcNormal}),
        Read(kUnknown, kNone, 100, 0, {})}},
    Story{"ThresholdsOnChargeAndRuntime", kHalfOr300s, {
        On(Input::Connected, {C::Connected}),
        Read(kCharging, kNone, 40, 200, {}),
        Read(kDischarging, kWarnDischarging, 51, 301, {C::AcFailure}),
        Read(kDischarging, kWarnDischarging, 50, 1000, {C::BatteryLow}),
        Read(kCharging, kNone, 50, 0, {C::AcNormal, C::BatteryNormal}),
        Read(kDischarging, kWarnDischarging, 90, 300, {C::AcFailure, C::BatteryLow})}},
    Story{"UnknownRuntimeAndMissingFiguresNeverTrigger", kHalfOr300s, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kWarnDischarging, 90, 0, {C::AcFailure}),
        Read(kDischarging, kWarnDischarging, std::nullopt, std::nullopt, {}),
        Read(kDischarging, kWarnDischarging, std::nullopt, 299, {C::BatteryLow})}},
    Story{"RemovedAndBack", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kLow, 10, 100, {C::AcFailure, C::BatteryLow}),
        On(Input::Gone, {C::UpsLost}), On(Input::Gone, {}),
        Read(kCharging, kNone, 10, 0, {C::UpsRecovered}),
        Read(kCharging, kNone, 11, 0, {})}},
    Story{"NotPresentIsLost", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kFull, kNone, 100, 0, {}),
        Read(kFull, kNone, 100, 0, {C::UpsLost}, false),
        Read(kFull, kNone, 100, 0, {}, false),
        Read(kDischarging, kWarnDischarging, 99, 0, {C::UpsRecovered, C::AcFailure})}},
    // A lost contact keeps what was last read: the same state read again is
    // no news, and the service's countdown never stopped.
    Story{"UPowerGoneAndBackRepeatsNothing", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kLow, 10, 100, {C::AcFailure, C::BatteryLow}),
        On(Input::Disconnected, {C::Disconnected}), On(Input::Disconnected, {}),
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kLow, 9, 90, {})}},
    Story{"UPowerBackWithPowerReturned", kNoThresholds, {
        On(Input::Connected, {C::Connected}),
        Read(kDischarging, kLow, 10, 100, {C::AcFailure, C::BatteryLow}),
        On(Input::Disconnected, {C::Disconnected}),
        On(Input::Connected, {C::Connected}),
        Read(kCharging, kNone, 12, 0, {C::AcNormal, C::BatteryNormal})}},
    Story{"NoUpsListedAtFirst", kNoThresholds, {
        On(Input::Connected, {C::Connected}), On(Input::Gone, {C::UpsLost}),
        Read(kFull, kNone, 100, 0, {C::UpsRecovered})}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct ThresholdCase {
    const char* name;
    // A member left empty is a threshold that is not set, and its figure is then ignored.
    LowThresholds thresholds;
    std::optional<double> charge;
    // Seconds to empty. Both nullopt and 0 stand for an unknown runtime, so neither may count as
    // below the threshold.
    std::optional<std::int64_t> runtime;
    bool low;
};

class Thresholds : public testing::TestWithParam<ThresholdCase> {};

// The limit itself counts as low: with a charge threshold of 50, a charge of 50 is low and 50.5 is
// not. With both thresholds set one is enough, as in EitherIsEnough, where 99 % is fine but 60 s
// is under 120 s.
TEST_P(Thresholds, SayLowAtOrBelowAKnownFigure) {
    EXPECT_EQ(IsLowByThresholds(GetParam().thresholds, GetParam().charge, GetParam().runtime),
              GetParam().low);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Figures, Thresholds, testing::Values(
    ThresholdCase{"NoThresholds",        {},            5,            5,            false},
    ThresholdCase{"ChargeAbove",         {50, {}},      50.5,         std::nullopt, false},
    ThresholdCase{"ChargeAt",            {50, {}},      50,           std::nullopt, true},
    ThresholdCase{"ChargeMissing",       {50, {}},      std::nullopt, 10,           false},
    ThresholdCase{"RuntimeAbove",        {{}, 120},     std::nullopt, 121,          false},
    ThresholdCase{"RuntimeAt",           {{}, 120},     std::nullopt, 120,          true},
    ThresholdCase{"RuntimeZeroIsUnknown", {{}, 120},    std::nullopt, 0,            false},
    ThresholdCase{"RuntimeMissing",      {{}, 120},     99,           std::nullopt, false},
    ThresholdCase{"EitherIsEnough",      {50, 120},     99,           60,           true}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct SwitchCase {
    const char* name;
    // What the service shows before the switch, which may be stale or come from a lost UPS.
    UpsSnapshot shown;
    UpsSnapshot source;
    // The order matters here too: the connection or the recovery comes first, then AC, then the
    // battery.
    std::vector<UpsChange> changes;
};

class SourceSwitch : public testing::TestWithParam<SwitchCase> {};

// Each row is checked twice: against the list written in it, and by folding that list into the
// shown state to see that it leads to the source's state. The second check catches a row whose
// list is wrong in itself.
TEST_P(SourceSwitch, BringsTheServiceToTheNewSourcesState) {
    EXPECT_EQ(ChangesBetween(GetParam().shown, GetParam().source), GetParam().changes);
    // Taking those changes, the service shows what the source knows.
    UpsSnapshot after = GetParam().shown;
    // The expected list is folded, not the returned one, so this half tests Fold even where
    // ChangesBetween fails.
    for (UpsChange change : GetParam().changes) {
        Fold(after, change);
    }
    // Only a connected source has a state to compare in full.
    if (GetParam().source.connected) {
        UpsSnapshot expected = GetParam().source;
        // A source that has lost its UPS knows nothing of AC or battery, so those two flags keep
        // what was shown. In ToLost the service was on battery and the source says false; UpsLost
        // alone leaves the service on battery, and that is accepted.
        if (expected.upsLost) {
            expected.onBattery = after.onBattery;
            expected.batteryLow = after.batteryLow;
        }
        // In FromLostShownOnBattery the low battery shown before must be gone although no
        // BatteryNormal is listed: folding the recovery and AcFailure has to clear it.
        EXPECT_EQ(after, expected);
    } else {
        // After Disconnected the other flags may keep old values, as on battery in ToDisconnected,
        // so they are not compared.
        EXPECT_FALSE(after.connected);
    }
}

//                    connected onBattery batteryLow upsLost
// clang-format off
INSTANTIATE_TEST_SUITE_P(Switches, SourceSwitch, testing::Values(
    SwitchCase{"Same",               {true, true, false, false},  {true, true, false, false},  {}},
    SwitchCase{"ToConnectedOnLine",  {false, false, false, false}, {true, false, false, false}, {C::Connected}},
    SwitchCase{"ToOnBatteryLow",     {false, false, false, false}, {true, true, true, false},   {C::Connected, C::AcFailure, C::BatteryLow}},
    SwitchCase{"BatteryToLine",      {true, true, true, false},   {true, false, false, false}, {C::AcNormal, C::BatteryNormal}},
    SwitchCase{"ToDisconnected",     {true, true, false, false},  {false, false, false, false}, {C::Disconnected}},
    SwitchCase{"ToLost",             {true, true, false, false},  {true, false, false, true},  {C::UpsLost}},
    SwitchCase{"FromLostToBattery",  {true, false, false, true},  {true, true, false, false},  {C::UpsRecovered, C::AcFailure}},
    SwitchCase{"FromLostShownOnBattery", {true, true, true, true}, {true, true, false, false}, {C::UpsRecovered, C::AcFailure}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
