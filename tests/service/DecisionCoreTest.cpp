// The shutdown decisions on their own, as the service state is told them:
// the limit the UPS's runtime puts on a countdown, the forced path of a UPS
// that fell silent on battery, nothing started again after zero, and a
// failed power-off asked for again while the UPS is critical.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "service/ShutdownDecision.h"

namespace {

using std::chrono::seconds;
using Time = ShutdownDecision::Time;

// A decision in a word: "conn:N", "evt:N", "rec", "log", "cd:N" (the
// urgency: 1 AC failure, 2 battery low, 3 forced), "limit:N", "abort",
// "stop", "poweroff".
std::string Word(const Decision& d) {
    switch (d.kind) {
        case Decision::Kind::Connection:
            return "conn:" + std::to_string(d.value);
        case Decision::Kind::Event:
            return "evt:" + std::to_string(d.value);
        case Decision::Kind::Record:
            return "rec";
        case Decision::Kind::Log:
            return "log";
        case Decision::Kind::Countdown:
            return "cd:" + std::to_string(d.value);
        case Decision::Kind::Limit:
            return "limit:" + std::to_string(d.value);
        case Decision::Kind::Abort:
            return "abort";
        case Decision::Kind::Stop:
            return "stop";
        case Decision::Kind::PowerOff:
            return "poweroff";
    }
    return "?";
}

// Inputs: the changes as in the service's stories ("OB", "OL", "LB", "LB-",
// "FSD", "silent" for the silence on battery, "up" / "down" the connection,
// "A+B" one reading), "fig C R"
// the battery figures ("-": not given), "zero" the countdown reached zero,
// "refused" the power-off failed, "~N" N seconds pass.
struct Step {
    std::string input;
    std::vector<std::string> decided;
};

struct Story {
    const char* name;
    std::vector<Step> steps;
    int shutdownTime = 60;
};

std::optional<int> Figure(const std::string& word) {
    return word == "-" ? std::nullopt : std::optional<int>(std::stoi(word));
}

class DecisionCore : public testing::TestWithParam<Story> {};

TEST_P(DecisionCore, DecidesAsTheStorySays) {
    ShutdownDecision decision({}, seconds(GetParam().shutdownTime));
    Time now{seconds(5000)};
    const std::map<std::string, UpsChange> changes = {
        {"OB", UpsChange::AcFailure},       {"OL", UpsChange::AcNormal},
        {"LB", UpsChange::BatteryLow},      {"LB-", UpsChange::BatteryNormal},
        {"FSD", UpsChange::ForcedShutdown}, {"silent", UpsChange::SilentOnBattery},
        {"lost", UpsChange::UpsLost},       {"back", UpsChange::UpsRecovered},
        {"down", UpsChange::Disconnected},  {"up", UpsChange::Connected}};
    int index = 0;
    for (const Step& step : GetParam().steps) {
        const std::string& in = step.input;
        std::vector<Decision> got;
        if (in.rfind("fig ", 0) == 0) {
            std::istringstream words(in.substr(4));
            std::string charge, runtime;
            words >> charge >> runtime;
            got = decision.Figures(Figure(charge), Figure(runtime));
        } else if (in == "zero") {
            got = decision.Ended();
        } else if (in == "refused") {
            got = decision.PowerOffFailed(now);
        } else if (in[0] == '~') {
            for (int i = 0; i < std::stoi(in.substr(1)); ++i) {
                now += seconds(1);
                for (const Decision& d : decision.Advance(now)) {
                    got.push_back(d);
                }
            }
        } else {
            std::vector<UpsChange> reading;
            std::istringstream parts(in);
            for (std::string part; std::getline(parts, part, '+');) {
                ASSERT_TRUE(changes.count(part)) << "unknown input " << part;
                reading.push_back(changes.at(part));
            }
            got = decision.Changes(reading, now);
        }
        std::vector<std::string> words;
        for (const Decision& d : got) {
            words.push_back(Word(d));
        }
        EXPECT_EQ(words, step.decided) << "step " << index << ": " << in;
        ++index;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stories, DecisionCore, testing::Values(
    // The runtime: a countdown ends at most the shutdown time before the
    // battery is empty.
    Story{"RuntimeGivenAtTheStartLimitsTheCountdown", {
        {"fig 80 400", {}}, {"OB", {"evt:1", "cd:1", "limit:340"}}}},
    Story{"RuntimeFallingShortensItOnce", {
        {"OB", {"evt:1", "cd:1"}}, {"fig 80 400", {"limit:340"}}, {"fig 80 400", {}},
        {"fig 70 200", {"limit:140"}}}},
    Story{"NoRuntimeNoLimit", {
        {"fig 80 -", {}}, {"OB", {"evt:1", "cd:1"}}, {"fig 60 -", {}}, {"LB", {"evt:2", "cd:2"}}}},
    Story{"RuntimeZeroMeansNow", {
        {"OB", {"evt:1", "cd:1"}}, {"fig 10 0", {"limit:0"}}}},
    Story{"RuntimeBelowTheShutdownTimeMeansNow", {
        {"OB", {"evt:1", "cd:1"}}, {"fig 10 45", {"limit:0"}}}},
    // A limit never lengthens a countdown (the service state keeps the
    // sooner end); the decisions say what the runtime now allows.
    Story{"RuntimeGrowingBackGivesALongerLimit", {
        {"OB", {"evt:1", "cd:1"}}, {"fig 50 100", {"limit:40"}}, {"fig 60 900", {"limit:840"}}}},
    Story{"AWorseCountdownIsLimitedAgain", {
        {"OB", {"evt:1", "cd:1"}}, {"fig 50 100", {"limit:40"}}, {"LB", {"evt:2", "cd:2", "limit:40"}}}},
    Story{"OnLinePowerTheRuntimeLimitsNothing", {
        {"fig 100 30", {}}, {"OB", {"evt:1", "cd:1", "limit:0"}}, {"OL", {"evt:3", "abort"}},
        {"fig 100 20", {}}}},
    Story{"AShorterShutdownTimeLeavesMore", {
        {"fig 80 100", {}}, {"OB", {"evt:1", "cd:1", "limit:90"}}}, 10},
    // Silent on battery: the forced path, not the battery-low delay.
    Story{"SilentOnBatteryIsForced", {
        {"OB", {"evt:1", "cd:1"}}, {"LB+silent", {"evt:2", "rec", "cd:3"}},
        {"OL", {"evt:3"}}}},
    Story{"LowWithoutFsdIsTheBatteryLowDelay", {
        {"OB+LB", {"evt:1", "evt:2", "cd:2"}}}},
    // After zero: nothing starts again until the service restarts.
    Story{"NothingStartsAgainAfterZero", {
        {"OB", {"evt:1", "cd:1"}}, {"zero", {"log"}}, {"OL", {"evt:3", "abort"}},
        {"OB", {"evt:1", "log"}}, {"OL", {"evt:3", "abort"}}, {"OB+LB", {"evt:1", "evt:2"}},
        {"FSD", {}}, {"fig 10 0", {}}}},
    Story{"NotEvenAForcedShutdownAfterZero", {
        {"FSD", {"cd:3"}}, {"zero", {"log"}}, {"down", {"conn:0"}}, {"up", {"conn:1"}},
        {"OB+LB+silent", {"evt:1", "evt:2"}}}},
    // A failed power-off: asked for again every 30 s while critical.
    Story{"ARefusedPowerOffIsAskedForAgainWhileCritical", {
        {"OB+LB", {"evt:1", "evt:2", "cd:2"}}, {"zero", {"log"}}, {"refused", {"log"}},
        {"~29", {}}, {"~1", {"poweroff"}}, {"~40", {}}, {"refused", {"log"}},
        {"OL", {"evt:3", "abort"}}, {"~30", {"log"}}, {"refused", {}}}},
    Story{"ARefusedPowerOffForAnOutageAloneIsNotRepeated", {
        {"OB", {"evt:1", "cd:1"}}, {"zero", {"log"}}, {"refused", {}}, {"~60", {}}}},
    Story{"AForcedShutdownStaysCritical", {
        {"FSD", {"cd:3"}}, {"zero", {"log"}}, {"refused", {"log"}}, {"OL", {}},
        {"~30", {"poweroff"}}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(DecisionCoreWakeup, TheRetryIsTheNextWakeup) {
    ShutdownDecision decision;
    Time now{seconds(100)};
    decision.Changes({UpsChange::ForcedShutdown}, now);
    decision.Ended();
    EXPECT_FALSE(decision.NextWakeup());
    decision.PowerOffFailed(now);
    EXPECT_EQ(decision.NextWakeup(), now + ShutdownDecision::kPowerOffRetry);
    decision.Resumed(now + seconds(1));
    EXPECT_EQ(decision.NextWakeup(), now + seconds(1) + ShutdownDecision::kResumeWait);
}

}  // namespace
