#pragma once

#include "link/SettingsRecord.h"

// The settings record as an account that may not change the settings reads
// it: without the SNMP community name (a password of the UPS's) and without
// the path of the program run before a shutdown (where the machine keeps
// it); every byte of both fields zero. The rest it may see, as its window
// shows the delays and choices in force.
SettingsRecord WithoutSecrets(SettingsRecord record);
