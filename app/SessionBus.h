#pragma once

#include <string>

// Whether the user has a session bus that can be reached without starting
// one: an address in DBUS_SESSION_BUS_ADDRESS, or the per-user socket
// $XDG_RUNTIME_DIR/bus. libdbus would otherwise start a bus of its own
// through X11 (dbus-launch --autolaunch), which outlives the window.
// busAddress and runtimeDirectory are the variables' values, nullptr when
// unset.
bool HasSessionBus(const char* busAddress, const char* runtimeDirectory);

// The address the window gives libdbus when there is no session bus: it
// names no socket, so every connection (Qt's own ones included) fails at
// once instead of starting a bus.
inline constexpr const char* kNoSessionBusAddress = "unix:path=/nonexistent/pylonwatch-no-bus";

// The line said once on stderr when the window does without the bus.
std::string NoSessionBusMessage();
