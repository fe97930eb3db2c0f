// Any bytes as pylonwatchd's configuration file, and as its command line
// (arguments split at NUL bytes): the file's parser gives entries whose keys
// and values read back as themselves, or an error naming the file and a
// line; the options taken from it and from the command line either hold or
// fail with a reason; nothing reads past its input or runs away.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/config/ConfigFile.h"
#include "service/config/DaemonCommandLine.h"

namespace {

constexpr const char* kName = "fuzz.conf";

bool HasBlankEdge(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

void CheckConfig(std::string_view text) {
    std::vector<ConfigEntry> entries;
    std::string error;
    if (!ParseConfigText(text, kName, entries, error)) {
        if (error.rfind(std::string(kName) + ":", 0) != 0) {
            std::abort();
        }
        return;
    }
    int lastLine = 0;
    std::string again;
    for (const ConfigEntry& entry : entries) {
        if (entry.line <= lastLine || entry.key.empty() ||
            entry.key.front() == '#' ||
            entry.key.find_first_of(" \t=\n") != std::string::npos ||
            entry.value.find('\n') != std::string::npos || HasBlankEdge(entry.key) ||
            HasBlankEdge(entry.value)) {
            std::abort();
        }
        lastLine = entry.line;
        again += entry.key + " = " + entry.value + "\n";
    }
    // What was read, written out plainly, reads back the same.
    std::vector<ConfigEntry> reread;
    if (!ParseConfigText(again, kName, reread, error) || reread.size() != entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (reread[i].key != entries[i].key || reread[i].value != entries[i].value) {
            std::abort();
        }
    }
    DaemonCommandLine line;
    if (!ApplyConfigEntries(entries, kName, line, error) &&
        error.rfind(std::string(kName) + ":", 0) != 0) {
        std::abort();
    }
}

void CheckArguments(std::string_view text) {
    std::vector<std::string> args;
    std::size_t at = 0;
    while (at <= text.size() && args.size() < 64) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    DaemonCommandLine line;
    std::string error;
    if (!ParseDaemonArguments(args, line, error)) {
        if (error.empty()) {
            std::abort();
        }
        return;
    }
    // The whole-line checks, short of reading a password file.
    if (line.options.nut.passwordFile.empty()) {
        FinishDaemonOptions(line.options, error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckConfig(text);
    CheckArguments(text);
    return 0;
}
