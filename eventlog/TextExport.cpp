/*
 * Turns event rows into the text that is saved or printed. BuildExportText puts ExportHeaderLine
 * first and appends one ExportRowLine per row, so an empty list still gives the header.
 * ExportFilePath settles the target name through ExportFileName, and WithoutLineEnd strips the
 * ending from a finished line.
 */
#include "eventlog/TextExport.h"

#include <cstdio>

#include "eventlog/LocalEncoding.h"
#include "res/StringTable.h"

namespace {

bool EndsWithTxt(std::string_view name) {
    // Shorter names must leave here, since size() - 4 would wrap and substr would throw.
    if (name.size() < 4) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - 4);
    const char upper[] = ".TXT";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        // Folds ASCII letters only, whatever the locale, so "a.TxT" matches.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upper[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ExportFileName(std::string_view name) {
    std::string result(name);
    if (!EndsWithTxt(name)) {
        result += ".txt";
    }
    return result;
}

std::filesystem::path ExportFilePath(const std::filesystem::path& chosen) {
    // Changes the last component alone: "/tmp/log" becomes "/tmp/log.txt".
    return chosen.parent_path() / ExportFileName(chosen.filename().string());
}

std::string ExportHeaderLine() {
    std::string line = "   ";
    line += ResString(IDS_TIME);
    line += "               ";
    line += ResString(IDS_HOST_ADDRESS);
    line += "        ";
    line += ResString(IDS_DESCRIPTION);
    line += "\r\n";
    return line;
}

std::string ExportRowLine(const EventRowCells& cells) {
    std::string line(CutToCharacters(cells[0], kExportCellLimit));
    line += "   ";
    line += CutToCharacters(cells[1], kExportCellLimit);
    line += "       ";
    line += CutToCharacters(cells[2], kExportCellLimit);
    line += "\r\n";
    return line;
}

std::string BuildExportText(const std::vector<EventRowCells>& rows) {
    std::string text = ExportHeaderLine();
    for (const EventRowCells& row : rows) {
        text += ExportRowLine(row);
    }
    return text;
}

std::string_view WithoutLineEnd(std::string_view line) {
    // Takes off a whole run of CR and LF, so a line of nothing else ends up empty.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}
