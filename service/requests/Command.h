#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One thing the simulator can be told to do, from a scenario line or from the
// control channel. Spelling (words separated by blanks):
//   connect | disconnect | connection <state>
//   ac-failure | ac-normal | battery-low | battery-normal
//   shutdown-warning | shutdown-aborted | ups-lost | ups-recovered
//   forced-shutdown
//   event <code>                 a raw event notice, no change of state
//   countdown <seconds> | countdown off
//   close-monitor | status | quit
enum class CommandKind {
    Connect,
    Disconnect,
    Connection,  // raw connection notice with value as its state
    AcFailure,
    AcNormal,
    BatteryLow,
    BatteryNormal,
    ShutdownWarning,
    ShutdownAborted,
    UpsLost,
    UpsRecovered,
    ForcedShutdown,  // the UPS orders a shutdown: warning and a countdown of at most 5 s
    Event,         // raw event notice with value as its code
    Countdown,     // start the shutdown countdown at value seconds
    CountdownOff,  // stop it without an abort event
    CloseMonitor,
    Status,  // control only: report the state
    Quit,    // end the daemon cleanly
};

struct Command {
    CommandKind kind = CommandKind::Status;
    std::int32_t value = 0;
    friend bool operator==(const Command&, const Command&) = default;
};

// Parses one command. On failure returns false with a short reason in error.
bool ParseCommand(std::string_view text, Command& command, std::string& error);

// The text that ParseCommand reads back as the same command.
std::string FormatCommand(const Command& command);

// The words accepted, one line each, for help texts.
const char* CommandSummary();

// Whether the command makes up what the UPS says (an event, a connection, a
// countdown), which only a simulated UPS may be told. A service that watches
// a real UPS takes only status, quit, the two ways to abort a countdown
// (shutdown-aborted, countdown off) and close-monitor: a made-up forced
// shutdown would power the machine off with the UPS on line power.
bool MakesUpUpsState(CommandKind kind);

// The control channel's answer to such a command on a real UPS.
std::string RefusedOnARealUps(const Command& command);
