#pragma once

#include <string>
#include <string_view>

// When UPower acts on a UPS by itself, from its configuration file (section
// [UPower]): at PercentageAction percent when UsePercentageForPolicy is true,
// else at TimeAction seconds to empty. Keys the file leaves out keep
// UPower's own defaults.
struct UPowerPolicy {
    bool usePercentage = true;  // UsePercentageForPolicy
    int percentageAction = 2;   // PercentageAction
    int timeAction = 120;       // TimeAction
    std::string action = "HybridSleep";  // CriticalPowerAction

    // "2 % (PercentageAction)" or "120 s to empty (TimeAction)".
    std::string Level() const;
};

constexpr const char* kUPowerConfigPath = "/etc/UPower/UPower.conf";

UPowerPolicy ParseUPowerPolicy(std::string_view text);
// The file's policy; UPower's defaults when it cannot be read.
UPowerPolicy ReadUPowerPolicy(const std::string& path = kUPowerConfigPath);
