/*
 * Maps display facts or a forced name to a skin, and a skin to its resource numbers, using pure
 * functions that keep no state.
 */
#include "app/SkinChoice.h"

bool IsLowColourDisplay(bool hasScreen, int depth) { return !hasScreen || depth <= 8; }

bool UsesLargeFonts(double logicalDpi) { return logicalDpi > 96.0; }

// The match is exact and case-sensitive, so "Normal" gives nullopt.
std::optional<Skin> SkinFromName(std::string_view name) {
    if (name == "normal") {
        return Skin::Normal;
    }
    if (name == "large-fonts") {
        return Skin::LargeFonts;
    }
    if (name == "low-colour") {
        return Skin::LowColour;
    }
    return std::nullopt;
}

// With both flags true the result is LowColour, whose template is 225.
Skin ChooseSkin(bool lowColour, bool largeFonts) {
    if (lowColour) {
        return Skin::LowColour;
    }
    return largeFonts ? Skin::LargeFonts : Skin::Normal;
}

int SkinTemplateId(Skin skin) {
    switch (skin) {
        case Skin::LowColour:
            return 225;
        case Skin::LargeFonts:
            return 254;
        case Skin::Normal:
            break;
    }
    // Normal leaves the switch and lands here, as would a value outside the enum.
    return 166;
}

int SkinBackgroundId(Skin skin) {
    switch (skin) {
        case Skin::LowColour:
            return 228;
        case Skin::LargeFonts:
            return 242;
        case Skin::Normal:
            break;
    }
    return 12006;
}
