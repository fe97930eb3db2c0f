#pragma once

#include <chrono>
#include <string>

#include "service/action/ShutdownActions.h"
#include "service/source/LowThresholds.h"
#include "service/watch/NutWatch.h"

// How pylonwatchd runs: the scenario that drives the simulator (without one,
// a UPS watched through Network UPS Tools, or, while no upsd answers, the UPS
// that UPower knows) and what it may really do when a shutdown countdown ends.
struct DaemonOptions {
    std::string scenarioPath;     // empty: no scenario (state changes only by control)
    bool demo = false;            // the built-in demo scenario
    bool dryRun = false;          // at zero log the power-off and the program, do neither
    std::string shutdownCommand;  // run this (through /bin/sh) at zero instead of logind
    bool verbose = false;         // one line per request as well
    // The system service (--system): the system's directories, and changes
    // taken from root and the members of the group "pylonwatch".
    bool system = false;
    std::string configFile;       // the configuration file read, for the log; empty: none
    NutWatchOptions nut;          // where the UPS state comes from without a scenario
    LowThresholds low;            // --low-charge, --low-runtime
    AtZeroMode atZero = AtZeroMode::PowerOff;  // --at-zero
    bool upower = false;          // watch UPower's UPS only, never NUT
    // --shutdown-time: how long the machine takes to shut down; a countdown
    // ends at least this long before the UPS's runtime does.
    std::chrono::seconds shutdownTime{60};
};

// Takes one of --low-charge, --low-runtime, --shutdown-time and --at-zero at argv[i] (and its
// value, moving i past it). 0: not one of them; 1: taken; -1: bad, with the
// reason in error.
int TakeDecisionOption(int argc, char** argv, int& i, DaemonOptions& options, std::string& error);
// The lines --help shows for these options.
const char* DecisionOptionsHelp();
