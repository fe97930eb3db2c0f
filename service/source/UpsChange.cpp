/*
 * Turns a change into a short fixed text by one switch, returning string literals that live as
 * long as the program, so callers never free them.
 */
#include "service/source/UpsChange.h"

const char* UpsChangeName(UpsChange change) {
    switch (change) {
        case UpsChange::Connected:
            return "connected";
        case UpsChange::Disconnected:
            return "disconnected";
        case UpsChange::AcFailure:
            return "AC failure";
        case UpsChange::AcNormal:
            return "AC normal";
        case UpsChange::BatteryLow:
            return "battery low";
        case UpsChange::BatteryNormal:
            return "battery normal";
        case UpsChange::UpsLost:
            return "UPS lost";
        case UpsChange::UpsRecovered:
            return "UPS recovered";
        case UpsChange::ForcedShutdown:
            return "forced shutdown";
    }
    // Values without a case above end here, so callers get text, not null.
    return "?";
}
