/*
 * Turns the UPS's figures into text in two styles: short text for the labels, fuller wording for
 * the accessible names and the joined charge and runtime. Both styles take charge and runtime from
 * the same Shown functions, where an empty optional means the figure is not given. A label then
 * shows the dash, an accessible name says so in words, and ChargeAndRuntime leaves the figure out.
 */
#include "status/FiguresText.h"

namespace {

// The runtime as it is said: "less than 1 min", "about 21 min".
std::string RuntimeSaid(int minutes) {
    return minutes < 1 ? "less than 1 min" : "about " + std::to_string(minutes) + " min";
}

}  // namespace

std::string ChargeText(const UpsFigures& figures) {
    const std::optional<int> charge = ShownChargePercent(figures);
    return charge ? PercentText(*charge) : kNotGiven;
}

std::string RuntimeText(const UpsFigures& figures) {
    const std::optional<int> minutes = ShownRuntimeMinutes(figures);
    if (!minutes) {
        return kNotGiven;
    }
    return *minutes < 1 ? "< 1 min" : std::to_string(*minutes) + " min";
}

std::string LoadText(const UpsFigures& figures) {
    const std::optional<int> load = ShownLoadPercent(figures);
    return load ? PercentText(*load) : kNotGiven;
}

std::string UpsTitle(const UpsFigures& figures, UpsSource source) {
    const std::string& title = figures.Title();
    if (source == UpsSource::UPower) {
        return title.empty() ? "UPower" : "UPower: " + title;
    }
    return title;
}

std::string FiguresControlText(int controlId, const UpsFigures& figures) {
    switch (controlId) {
        case IDC_LBL_UPS_MODEL:
            return figures.Title();
        case IDC_LBL_CHARGE:
            return ChargeText(figures);
        case IDC_LBL_RUNTIME:
            return RuntimeText(figures);
        case IDC_LBL_LOAD:
            return LoadText(figures);
        default:
            return {};
    }
}

std::string FiguresAccessibleName(int controlId, const UpsFigures& figures) {
    const std::string text = FiguresControlText(controlId, figures);
    // A missing model arrives as an empty string and a missing figure as the dash, so both are
    // tested.
    const bool given = !text.empty() && text != kNotGiven;
    const auto name = [&](const char* what, const std::string& shown) {
        return std::string(what) + ": " + (given ? shown : "not given");
    };
    switch (controlId) {
        case IDC_LBL_UPS_MODEL:
            return name("UPS", text);
        case IDC_LBL_CHARGE:
            return name("Battery charge", text);
        case IDC_LBL_RUNTIME:
            // Built from the minutes, not from the label's text: 0 is "< 1 min" on the label but
            // "less than 1 min" here.
            if (const std::optional<int> minutes = ShownRuntimeMinutes(figures)) {
                return "Runtime: " + RuntimeSaid(*minutes);
            }
            return name("Runtime", text);
        case IDC_LBL_LOAD:
            return name("Load", text);
        default:
            return {};
    }
}

std::string ChargeAndRuntime(const UpsFigures& figures) {
    // Each part brings its own leading comma, so callers can append the result as it is; it stays
    // empty when neither figure is given.
    std::string out;
    if (const std::optional<int> charge = ShownChargePercent(figures)) {
        out += ", " + PercentText(*charge);
    }
    if (const std::optional<int> minutes = ShownRuntimeMinutes(figures)) {
        out += ", " + RuntimeSaid(*minutes);
    }
    return out;
}
