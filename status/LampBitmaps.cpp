#include "status/StatusView.h"

namespace {

struct LampBitmaps {
    int lowColour;
    int largeFonts;
    int normal;
};

// Indexed by LampState. The UPS-lost picture is one image for every skin.
constexpr LampBitmaps kLampBitmaps[] = {
    {239, 253, 12012},  // LAMP_CONNECTED
    {238, 252, 12013},  // LAMP_DISCONNECTED
    {260, 260, 260},    // LAMP_UPS_LOST
    {234, 248, 12003},  // LAMP_AC_NORMAL
    {235, 249, 12002},  // LAMP_AC_FAILURE
    {236, 250, 12005},  // LAMP_BATTERY_NORMAL
    {237, 251, 12004},  // LAMP_BATTERY_LOW
    {229, 243, 12007},  // LAMP_COUNTDOWN
};

}  // namespace

int LampBitmapId(LampState state, LampSet set) {
    const int index = static_cast<int>(state);
    if (index < 0 || index >= static_cast<int>(sizeof kLampBitmaps / sizeof kLampBitmaps[0])) {
        return 0;
    }
    const LampBitmaps& ids = kLampBitmaps[index];
    switch (set) {
        case LampSet::LowColour:
            return ids.lowColour;
        case LampSet::LargeFonts:
            return ids.largeFonts;
        case LampSet::Normal:
            return ids.normal;
    }
    return 0;
}
