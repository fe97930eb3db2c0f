#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/EventRowFormat.h"

// The text form of the event log, shared by Save As and Print: a header line,
// then one line per row, each ending in "\r\n". Cells are not padded.

// Longest cell, in characters, that reaches a line.
inline constexpr size_t kExportCellLimit = 99;

// The chosen file name (without its folder) with ".txt" appended unless it
// already ends in ".txt" in any letter case.
std::string ExportFileName(std::string_view name);
// The chosen path with the rule above applied to its last component.
std::filesystem::path ExportFilePath(const std::filesystem::path& chosen);

// "   Time               Host address        Description\r\n"
std::string ExportHeaderLine();
// "<time>   <address>       <description>\r\n", each cell cut to the limit.
std::string ExportRowLine(const EventRowCells& cells);
// The header, then every row, in order.
std::string BuildExportText(const std::vector<EventRowCells>& rows);

// A line without its "\r\n", as it goes onto paper.
std::string_view WithoutLineEnd(std::string_view line);
