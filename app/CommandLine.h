#pragma once

#include <chrono>

// The two switches of the command line. Only a single argument that is
// exactly "-q" or "-c", byte for byte, is a switch; anything else (another
// case, a trailing blank, a second argument) starts the program normally.
enum class CommandSwitch { None, QuitMonitor, CloseService };

CommandSwitch ParseCommandLine(int argc, const char* const* argv);

// How long a switch keeps its process alive after setting the event.
std::chrono::milliseconds SwitchWait(CommandSwitch which);

// Sets the switch's event ("CORVDLG_EVENT" of a running copy for -q, the
// service's "SERCLOSE_EVENT" for -c) when a live process holds it, then
// sleeps for wait still holding it. No event: nothing is set, the sleep still
// happens. Touches no mutex, socket or window. Returns the process's exit
// code: 0, or 1 when the runtime directory is unsafe (reported on stderr).
int RunSwitch(CommandSwitch which, std::chrono::milliseconds wait);
