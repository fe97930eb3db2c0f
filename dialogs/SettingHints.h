#pragma once

#include <string>

// Where the service takes the UPS state from, as far as the window knows it.
enum class UpsSource {
    Unknown,    // the service has not said
    Nut,        // a upsd of Network UPS Tools
    UPower,     // UPower on this computer's system bus
    Simulator,  // the demo or a scenario
};

// What the window knows of the service when the settings dialog opens. It
// decides what the dialog says a setting does on this computer.
struct SettingsContext {
    UpsSource source = UpsSource::Unknown;
};

// The settings dialog's controls that carry a hint, by template id.
namespace SettingsControl {
constexpr int kHost = 1076;
constexpr int kCommunityNameText = 1078;
constexpr int kCommunityName = 1018;
constexpr int kBroadcast = 1087;
constexpr int kShutdown = 1028;
constexpr int kTurnOffUps = 1034;
constexpr int kTurnOffUpsText = 1079;
constexpr int kTurnOffUpsDelay = 1039;
constexpr int kAutoSave = 1027;
constexpr int kRunProgram = 1056;
constexpr int kRunProgramPath = 1057;
}  // namespace SettingsControl

// The tool tip of a settings dialog control: what its setting does on this
// computer, or why it cannot act here. Empty for a control without one.
std::string SettingHint(int controlId, const SettingsContext& context);
