/*
 * Turns a health word and the UPS figures into the sentence that reports an alert or its end. Both
 * functions switch over the same words, so a word added to one needs its counterpart in the other.
 */
#include "res/UpsTexts.h"

std::string PercentText(int value) { return std::to_string(value) + " %"; }

std::string HealthBeginText(UpsWord word, const UpsFigures& figures) {
    switch (word) {
        case UpsWord::ReplaceBattery:
            return "Replace the UPS battery.";
        case UpsWord::Overload:
            // The load is optional: 118 gives "UPS overloaded (118 %).", and without a value the
            // brackets are left out.
            if (const std::optional<int> load = ShownLoadPercent(figures)) {
                return "UPS overloaded (" + PercentText(*load) + ").";
            }
            return "UPS overloaded.";
        case UpsWord::Bypass:
            return "UPS on bypass.";
        case UpsWord::Off:
            return "UPS output is off.";
        default:
            return {};
    }
}

std::string HealthEndText(UpsWord word, const UpsFigures& figures) {
    switch (word) {
        case UpsWord::ReplaceBattery:
            return "UPS battery OK.";
        case UpsWord::Overload:
            // As at the beginning of the alert, the number appears just when there is one to show.
            if (const std::optional<int> load = ShownLoadPercent(figures)) {
                return "UPS load normal (" + PercentText(*load) + ").";
            }
            return "UPS load normal.";
        case UpsWord::Bypass:
            return "UPS back from bypass.";
        case UpsWord::Off:
            return "UPS output is on.";
        default:
            return {};
    }
}
