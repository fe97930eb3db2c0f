#pragma once

#include <string>

// Moves the test process (and everything it starts from then on) into a
// network namespace of its own with only the loopback interface, up, once;
// later calls give the first result. Tests that bind the program's fixed
// ports, run upsd or sweep addresses then reach nothing of the machine's own
// network and collide with no other test. Call it before any socket exists
// (a fixture's SetUpTestSuite). Needs root; false with the reason otherwise.
bool EnsurePrivateNetwork(std::string* why);
