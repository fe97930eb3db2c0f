// From what a NUT client learns, poll by poll, to changes of the small state:
// one per change, never one per poll.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/source/nut/NutStateTracker.h"

namespace {

using C = UpsChange;
using namespace std::chrono_literals;

// One thing learned: "+" connected, "-" disconnected or refused, "!" a failed
// status poll, "~N" N seconds pass, "R" a resume from sleep, "old:S" the
// status S answering a poll sent before the sleep, anything else a status
// text.
struct Step {
    // Chooses the call made on the tracker, by the notation above.
    std::string input;
    // The exact changes this step must yield, in order; an empty list means that the step must
    // yield none.
    std::vector<UpsChange> changes;
};

// Steps that run in order on one tracker, so each expectation depends on everything before it in
// the story.
struct Story {
    const char* name;
    std::vector<Step> steps;
};

class NutTracker : public testing::TestWithParam<Story> {};

TEST_P(NutTracker, ChangesOnlyOnChange) {
    NutStateTracker tracker;
    NutStateTracker::Time now{};
    int index = 0;
    for (const Step& step : GetParam().steps) {
        if (step.input == "+") {
            tracker.Connected();
        } else if (step.input == "-") {
            tracker.Disconnected();
        } else if (step.input == "!") {
            tracker.UpsError();
        } else if (step.input == "R") {
            tracker.Resumed(now);
        } else if (step.input.rfind("old:", 0) == 0) {
            tracker.Status(ParseNutStatus(step.input.substr(4)), now, false);
        } else if (step.input[0] == '~') {
            now += std::chrono::seconds(std::stoi(step.input.substr(1)));
        } else {
            tracker.Status(ParseNutStatus(step.input), now);
        }
        now += 2s;
        tracker.Advance(now);
        EXPECT_EQ(tracker.TakeChanges(), step.changes) << "step " << index << ": " << step.input;
        ++index;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stories, NutTracker, testing::Values(
    Story{"PowerFailsAndReturns", {
        {"+", {C::Connected}}, {"+", {}}, {"OL", {}}, {"OL CHRG", {}},
        {"OB DISCHRG", {C::AcFailure}}, {"OB", {}}, {"OB LB", {C::BatteryLow}},
        {"OB LB DISCHRG", {}}, {"OL CHRG", {C::AcNormal, C::BatteryNormal}}, {"OL", {}}}},
    Story{"StraightToLowBatteryAndBack", {
        {"+", {C::Connected}}, {"OL", {}}, {"OB LB", {C::AcFailure, C::BatteryLow}},
        {"OL LB", {C::AcNormal}}, {"OL", {C::BatteryNormal}}}},
    Story{"OnlineWithoutBatteryEventIsNoNews", {
        {"+", {C::Connected}}, {"OL", {}}, {"OL", {}}, {"CHRG", {}}, {"DISCHRG", {}},
        {"BYPASS ALARM BOGUS", {}}, {"WAIT", {}}}},
    Story{"OnBatteryAtStart", {
        {"+", {C::Connected}}, {"OB DISCHRG", {C::AcFailure}}, {"OB", {}}}},
    Story{"WaitIsNoNews", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"WAIT", {}}, {"OB", {}}}},
    Story{"UpsLostAndRecovered", {
        {"+", {C::Connected}}, {"OL", {}}, {"!", {C::UpsLost}}, {"!", {}}, {"WAIT", {}},
        {"OL", {C::UpsRecovered}}, {"OL", {}}}},
    Story{"EmptyStatusIsAFailedPoll", {
        {"+", {C::Connected}}, {"OL", {}}, {"", {C::UpsLost}}, {"OL", {C::UpsRecovered}}}},
    Story{"RecoveredInTheSameStateIsOnlyRecovered", {
        // What is still in force is the service state's to announce again.
        {"+", {C::Connected}}, {"OB LB", {C::AcFailure, C::BatteryLow}}, {"!", {C::UpsLost}},
        {"OB LB", {C::UpsRecovered}}, {"OL LB", {C::AcNormal}}}},
    Story{"ReconnectOnlyOncePerChange", {
        {"-", {C::Disconnected}}, {"-", {}}, {"-", {}}, {"+", {C::Connected}}, {"OL", {}},
        {"-", {C::Disconnected}}, {"-", {}}, {"+", {C::Connected}}, {"OL", {}}}},
    Story{"ReconnectOnBatteryRepeatsNothing", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"-", {C::Disconnected}},
        {"+", {C::Connected}}, {"OB", {}}, {"-", {C::Disconnected}}, {"+", {C::Connected}},
        {"OB", {}}, {"OB LB", {C::BatteryLow}}}},
    Story{"ReconnectFindsPowerBack", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"-", {C::Disconnected}},
        {"+", {C::Connected}}, {"OL", {C::AcNormal}}}},
    Story{"ForcedShutdownOnce", {
        {"+", {C::Connected}}, {"OL", {}}, {"FSD OL", {C::ForcedShutdown}}, {"FSD OL", {}},
        {"OB FSD", {C::AcFailure}}, {"OL", {C::AcNormal}}, {"FSD OL", {C::ForcedShutdown}}}},
    Story{"SilentOnBatteryCountsAsLowBatteryAboutToSwitchOff", {
        // Polls every 2 s; 15 s without a status after OB is the dead time.
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"-", {C::Disconnected}},
        {"~8", {}}, {"~1", {C::BatteryLow, C::SilentOnBattery}}, {"~30", {}},
        // Back: only what differs from the last word (the silence's low battery).
        {"+", {C::Connected}}, {"OB", {C::BatteryNormal}}}},
    Story{"SilentWhileLostOnBattery", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"!", {C::UpsLost}}, {"~13", {C::BatteryLow, C::SilentOnBattery}},
        {"OL", {C::UpsRecovered, C::AcNormal, C::BatteryNormal}}}},
    Story{"SilentOnLineIsNothing", {
        {"+", {C::Connected}}, {"OL", {}}, {"-", {C::Disconnected}}, {"~60", {}}}},
    Story{"CalibrationStartsBeforeTheDischargeAndEndsAfterIt", {
        {"+", {C::Connected}}, {"OL", {}}, {"OL CAL", {C::CalibrationStarted}},
        {"OB DISCHRG CAL", {C::AcFailure}}, {"OB DISCHRG CAL LB", {C::BatteryLow}},
        {"OL CHRG", {C::AcNormal, C::BatteryNormal, C::CalibrationEnded}}}},
    Story{"StraightIntoACalibration", {
        {"+", {C::Connected}}, {"OB DISCHRG CAL", {C::CalibrationStarted, C::AcFailure}},
        {"OB DISCHRG", {C::CalibrationEnded}}}},
    Story{"ResumeWaitsForAValidReading", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"R", {}}, {"WAIT", {}}, {"!", {C::UpsLost}},
        {"OL", {C::UpsRecovered, C::AcNormal, C::FreshReading}}, {"OL", {}}}},
    // The answer to a poll sent before the sleep is no fresh reading; the
    // next one is, with what changed meanwhile.
    Story{"AnAnswerAskedBeforeTheSleepIsNotFresh", {
        {"+", {C::Connected}}, {"OB LB", {C::AcFailure, C::BatteryLow}}, {"R", {}},
        {"old:OB LB", {}}, {"OL", {C::AcNormal, C::BatteryNormal, C::FreshReading}}}},
    Story{"ResumeInTheSameStateSaysOnlyThatItIsFresh", {
        {"+", {C::Connected}}, {"OB LB", {C::AcFailure, C::BatteryLow}}, {"R", {}},
        {"OB LB", {C::FreshReading}}}},
    Story{"DeadTimeCountsFromTheResume", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"~30", {C::BatteryLow, C::SilentOnBattery}},
        {"OB", {C::BatteryNormal}}, {"-", {C::Disconnected}}, {"R", {}}, {"~10", {}},
        {"~4", {C::BatteryLow, C::SilentOnBattery}}}},
    Story{"SteadyPollsOnBatteryAreNotSilence", {
        {"+", {C::Connected}}, {"OB", {C::AcFailure}}, {"OB", {}}, {"OB", {}}, {"OB", {}},
        {"OB", {}}, {"OB", {}}, {"OB", {}}, {"OB", {}}, {"OB", {}}, {"OB", {}}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
