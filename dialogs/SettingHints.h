#pragma once

#include <string>

#include "service/source/UpsFigures.h"

// What the window knows of the service when the settings dialog opens: where
// the UPS state comes from, as the service's identity notice said (None while
// it has not said). It decides what the dialog says a setting does here.
struct SettingsContext {
    UpsSource source = UpsSource::None;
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
