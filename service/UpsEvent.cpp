/*
 * Looks up the string-table text for an event code taken as a plain integer.
 */
#include "service/UpsEvent.h"

#include "res/StringTable.h"

const char* UpsEventText(std::int32_t code) {
    // The enum has a fixed underlying type, so casting any 32-bit value is well defined; 0 or 9
    // matches no case and falls through to nullptr, which callers must expect.
    switch (static_cast<UpsEvent>(code)) {
        case UpsEvent::AcFailure:
            return ResString(IDS_AC_FAILURE);
        case UpsEvent::BatteryLow:
            return ResString(IDS_BATTERY_LOW);
        case UpsEvent::AcNormal:
            return ResString(IDS_AC_NORMAL);
        case UpsEvent::BatteryNormal:
            return ResString(IDS_BATTERY_NORMAL);
        case UpsEvent::ShutdownWarning:
            return ResString(IDS_SHUTDOWN_WARNING);
        case UpsEvent::ShutdownAborted:
            return ResString(IDS_SHUTDOWN_ABORTED);
        case UpsEvent::UpsLost:
            return ResString(IDS_UPS_LOST);
        case UpsEvent::UpsRecovered:
            return ResString(IDS_UPS_RECOVERED);
    }
    return nullptr;
}
