#pragma once

#include <string>

// Controls of the status window that the notice handling acts on, by their
// template ids.
enum StatusControlId : int {
    IDC_WINDOW = 0,  // the whole status window (for Invalidate)
    IDC_BTN_SETTINGS = 1044,
    IDC_BTN_CLOSED_FILES = 1048,
    IDC_BTN_ABOUT = 1047,
    IDC_BTN_EVENT_LOG = 1050,
    IDC_BTN_MINIMIZE = 1053,
    IDC_BTN_CLOSE = 1052,
    IDC_LAMP_CONNECTION = 1061,
    IDC_LAMP_AC = 1056,
    IDC_LAMP_BATTERY = 1057,
    IDC_LAMP_COUNTDOWN = 1075,
    IDC_LBL_HOST = 1058,
    IDC_LBL_AC = 1060,
    IDC_LBL_BATTERY = 1059,
    IDC_LBL_COUNTDOWN = 1064,
    IDC_LST_EVENTS = 1030,
};

// What a lamp shows.
enum LampState {
    LAMP_CONNECTED,
    LAMP_DISCONNECTED,
    LAMP_UPS_LOST,
    LAMP_AC_NORMAL,
    LAMP_AC_FAILURE,
    LAMP_BATTERY_NORMAL,
    LAMP_BATTERY_LOW,
    LAMP_COUNTDOWN,
};

// The bitmap id of a lamp state in a skin: the low-colour drawing, the
// large-fonts or the normal control image (260 for LAMP_UPS_LOST in all).
enum class LampSet { LowColour, LargeFonts, Normal };
int LampBitmapId(LampState state, LampSet set);

// What the notice handling does to the status window. The window implements
// it; tests record the calls.
class IStatusView {
public:
    virtual ~IStatusView() = default;

    // Appends a finished event line at the end of the list and scrolls to it.
    virtual void AppendLine(const std::string& line) = 0;
    virtual void SetControlText(int controlId, const std::string& text) = 0;
    virtual void ShowControl(int controlId, bool show) = 0;
    // In the low-colour skin draws the state's low-colour picture onto the
    // lamp; in the other skins makes the state's picture the lamp's image.
    virtual void SetLamp(int lampId, LampState state) = 0;
    // Makes the state's large-fonts or normal picture the lamp's image, in
    // every skin.
    virtual void SetLampImage(int lampId, LampState state) = 0;
    // Repaints a control, or the whole window for IDC_WINDOW, with its
    // background.
    virtual void Invalidate(int controlId) = 0;
};
