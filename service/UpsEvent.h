#pragma once

#include <cstdint>

// Event codes carried at bytes 8-11 of an SVC_EVENT notice, as the service
// sends them. The values are part of the link; the monitor reads them back.
enum class UpsEvent : std::int32_t {
    AcFailure = 1,
    BatteryLow = 2,
    AcNormal = 3,
    BatteryNormal = 4,
    ShutdownWarning = 5,
    ShutdownAborted = 6,
    UpsLost = 7,
    UpsRecovered = 8,
};

// The text the service logs for an event code: the same words the monitor
// shows in its event lines; nullptr for a code outside 1-8.
const char* UpsEventText(std::int32_t code);
