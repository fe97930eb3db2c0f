#pragma once

#include <string>

#include "service/NutWatch.h"

// How pylonwatchd runs: the scenario that drives the simulator (without one,
// a UPS watched through Network UPS Tools) and what it may really do when a
// shutdown countdown ends.
struct DaemonOptions {
    std::string scenarioPath;     // empty: no scenario (state changes only by control)
    bool demo = false;            // the built-in demo scenario
    bool dryRun = false;          // at zero log the power-off and the program, do neither
    std::string shutdownCommand;  // run this (through /bin/sh) at zero instead of logind
    bool verbose = false;         // one line per request as well
    NutWatchOptions nut;          // where the UPS state comes from without a scenario
    // Run for the whole machine: members of the group `pylonwatch` may send
    // requests too (else only the service's own account and root).
    bool systemWide = false;
};

// Runs the daemon until SIGTERM, SIGINT, "SERCLOSE_EVENT" or a quit command.
// Returns the process exit code: 0 after a clean end, 1 when it cannot start
// (port in use, no data directory), 2 for a bad scenario.
int RunDaemon(const DaemonOptions& options);

// One line on stderr: "pylonwatchd: HH:MM:SS text".
void DaemonLog(const std::string& text);
