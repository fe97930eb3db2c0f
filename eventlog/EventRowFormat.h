#pragma once

#include <array>
#include <cstdint>
#include <string>

class CEventRecord;

// The texts of one event log row, in column order: time, host address,
// description (all in the local encoding).
using EventRowCells = std::array<std::string, 3>;

// The time as local time, "YYYY/MM/DD hh:mm:ss".
std::string FormatEventTime(int32_t time);
// The address in dotted decimal, first octet first, no leading zeros.
std::string FormatHostAddress(uint32_t hostAddress);
// The row of a record; its description ends at its first NUL.
EventRowCells FormatEventRow(const CEventRecord& record);
