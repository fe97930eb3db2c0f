/*
 * Stands in for the status view in tests by turning each call into a string and appending it to
 * one list. Because text, visibility, lamp and repaint calls share that list, a test can check
 * their order as well as their content. LampStateName supplies the readable part of the lamp
 * entries.
 */
#pragma once

#include <string>
#include <vector>

#include "status/StatusView.h"

namespace pwtest {

inline const char* LampStateName(LampState state) {
    switch (state) {
        case LAMP_CONNECTED:
            return "CONNECTED";
        case LAMP_DISCONNECTED:
            return "DISCONNECTED";
        case LAMP_UPS_LOST:
            return "UPS_LOST";
        case LAMP_AC_NORMAL:
            return "AC_NORMAL";
        case LAMP_AC_FAILURE:
            return "AC_FAILURE";
        case LAMP_BATTERY_NORMAL:
            return "BATTERY_NORMAL";
        case LAMP_BATTERY_LOW:
            return "BATTERY_LOW";
        case LAMP_COUNTDOWN:
            return "COUNTDOWN";
    }
    // Reached only by a value outside the cases above, so an unknown state shows up in the log.
    return "?";
}

// Logs every call of the notice handling as one string, in order:
// "line:<text>", "text:<id>:<text>", "show:<id>", "hide:<id>",
// "lamp:<id>:<STATE>", "image:<id>:<STATE>", "invalidate:<id>".
class RecordingView final : public IStatusView {
public:
    // Nothing here empties the list, so entries pile up until the test clears it.
    std::vector<std::string> calls;

    void AppendLine(const std::string& line) override { calls.push_back("line:" + line); }
    void SetControlText(int id, const std::string& text) override {
        calls.push_back("text:" + std::to_string(id) + ":" + text);
    }
    void ShowControl(int id, bool show) override {
        // The flag picks the prefix: id 5 with false logs "hide:5".
        calls.push_back((show ? "show:" : "hide:") + std::to_string(id));
    }
    void SetLamp(int id, LampState state) override {
        calls.push_back("lamp:" + std::to_string(id) + ":" + LampStateName(state));
    }
    void SetLampImage(int id, LampState state) override {
        calls.push_back("image:" + std::to_string(id) + ":" + LampStateName(state));
    }
    void Invalidate(int id) override { calls.push_back("invalidate:" + std::to_string(id)); }
};

}  // namespace pwtest
