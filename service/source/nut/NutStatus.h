#pragma once

#include <cstdint>
#include <string_view>

// The words of a UPS's "ups.status" that matter here. Whole words only
// (DISCHRG is not CHRG); unknown words are accepted and ignored.
struct NutStatus {
    bool online = false;          // OL
    bool onBattery = false;       // OB
    bool lowBattery = false;      // LB
    bool forcedShutdown = false;  // FSD
    bool calibrating = false;     // CAL: a battery calibration runs
    bool waiting = false;         // WAIT: upsd has no data from the driver yet
    bool empty = true;            // no word at all
    // Every word known here as UpsWord bits (service/source/UpsFigures.h):
    // also RB, OVER, BYPASS, OFF, TRIM, BOOST, CHRG, DISCHRG.
    std::uint32_t words = 0;
};

NutStatus ParseNutStatus(std::string_view text);
