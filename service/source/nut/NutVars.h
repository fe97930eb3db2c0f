#pragma once

#include <string_view>

#include "service/source/UpsFigures.h"

// Takes one variable of a UPS's LIST VAR into its figures: the battery's
// charge, runtime and voltage, the load, the input and output voltage, the
// temperature, the manufacturer and the model. Other variables are left
// alone; a value that is no number leaves its figure not given. Texts are
// kept only as printable, short text (they go into labels and log lines).
void TakeNutVar(UpsFigures& figures, std::string_view name, std::string_view value);
