// When UPower acts on a UPS itself, read from its configuration file.
#include <gtest/gtest.h>

#include <string>

#include "service/source/upower/UPowerPolicy.h"

namespace {

// One configuration file and what is read from it. The text is passed as it would stand on disk,
// with its section headers, and the level is the finished phrase: figure, unit and the key it came
// from.
struct PolicyCase {
    const char* name;
    const char* text;
    std::string level;
    std::string action;
};

// Each case gets its own test, named after its first member, so those names must be unique and
// hold only letters and digits, as gtest demands.
class UPowerPolicyFile : public testing::TestWithParam<PolicyCase> {};

// In ByTime the false UsePercentageForPolicy selects the time key, so "TimeAction = 60" gives "60
// s to empty (TimeAction)". The spaces around the equals sign do not count.
TEST_P(UPowerPolicyFile, GivesTheLevelAndTheAction) {
    const UPowerPolicy policy = ParseUPowerPolicy(GetParam().text);
    EXPECT_EQ(policy.Level(), GetParam().level);
    EXPECT_EQ(policy.action, GetParam().action);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, UPowerPolicyFile, testing::Values(
    PolicyCase{"Empty", "", "2 % (PercentageAction)", "HybridSleep"},
    PolicyCase{"Debian", "[UPower]\nEnableWattsUpPro=false\nNoPollBatteries=false\n"
                         "UsePercentageForPolicy=true\nPercentageLow=20\nPercentageCritical=5\n"
                         "PercentageAction=2\nTimeLow=1200\nTimeCritical=300\nTimeAction=120\n"
                         "CriticalPowerAction=HybridSleep\n",
               "2 % (PercentageAction)", "HybridSleep"},
    PolicyCase{"ByTime", "[UPower]\nUsePercentageForPolicy=false\nTimeAction = 60\n"
                         "CriticalPowerAction=PowerOff\n",
               "60 s to empty (TimeAction)", "PowerOff"},
    PolicyCase{"CommentsAndOtherSections", "# PercentageAction=50\n[Other]\nPercentageAction=40\n"
                                           "[UPower]\n  PercentageAction=7  \n",
               "7 % (PercentageAction)", "HybridSleep"},
    PolicyCase{"BadNumbersKeepTheDefault", "[UPower]\nPercentageAction=lots\nTimeAction=-5\n",
               "2 % (PercentageAction)", "HybridSleep"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
