#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/store/CloseAppIni.h"
#include "service/requests/Command.h"
#include "service/requests/HostList.h"

// A scenario for the simulator: plain text, one item a line. Blank lines and
// lines whose first non-blank character is '#' are skipped.
//
//   <time> <command> [<number>]   at <time> do the command (see Command.h)
//   <time> loop                   start over; <time> is the length of a round
//   host <kind> <address>         a host for SVC_HOST_LIST: kind 1|2|3 or S|N|?,
//                                 address dotted a.b.c.d
//   app <name>                    an application "closed" at shutdown
//   file <path>                   a file saved for the app above it
//   figures                       the UPS gives its charge, runtime and load:
//                                 a battery that drains on battery power and
//                                 charges on line (SimulatedBattery)
//
// <time> is in seconds from the start (or from the start of the round), with
// up to three decimals ("2.5"); "+<seconds>" counts from the step before.
// Times never go back. Nothing may follow "loop".
struct ScenarioStep {
    std::int64_t atMs = 0;
    Command command;
    int line = 0;
    friend bool operator==(const ScenarioStep&, const ScenarioStep&) = default;
};

struct Scenario {
    std::vector<ScenarioStep> steps;
    std::optional<std::int64_t> loopMs;  // length of a round when it loops
    std::vector<HostListEntry> hosts;    // empty: the service's default list
    std::vector<ClosedApp> apps;         // empty: ScenarioApps' made-up default
    bool figures = false;                // the simulated UPS gives figures
};

// The applications the simulated shutdown "closes": the scenario's, or one
// made-up editor when it names none. Only ever for a simulated UPS.
std::vector<ClosedApp> ScenarioApps(const Scenario& scenario);

// Parses text; on failure returns false and error reads
// "<fileName>:<line>: <what is wrong>".
bool ParseScenario(std::string_view text, const std::string& fileName, Scenario& scenario,
                   std::string& error);

// Reads and parses a file; a file that cannot be read is reported as
// "<path>: <reason>".
bool LoadScenarioFile(const std::string& path, Scenario& scenario, std::string& error);

// The built-in demo: every state the status window can show, a step every few
// seconds, over and over.
std::string_view DemoScenarioText();
