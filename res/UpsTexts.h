#pragma once

#include <string>

#include "service/source/UpsFigures.h"

// The texts of a health alert, the same in the window's event lines, the
// service's event log and the notifications: as it begins ("Replace the UPS
// battery.", "UPS overloaded (118 %).") and as it ends. Empty for a word
// that is no health alert.
std::string HealthBeginText(UpsWord word, const UpsFigures& figures);
std::string HealthEndText(UpsWord word, const UpsFigures& figures);

// A whole percentage as every text of the UPS writes it: "73 %".
std::string PercentText(int value);
