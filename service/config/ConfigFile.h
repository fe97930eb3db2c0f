#pragma once

#include <string>
#include <string_view>
#include <vector>

// pylonwatchd.conf: the service's command-line options, one "key = value" a
// line, the key being the long option without its dashes. Blank lines and
// lines whose first non-blank character is '#' are skipped; blanks around
// key and value are dropped, and the value is the rest of the line (it may
// hold blanks, as a shell command does). No quoting, no escapes.
struct ConfigEntry {
    int line = 0;
    std::string key;
    std::string value;
};

// Splits text into entries. False on a line that is not "key = value", with
// "<name>:<line>: ..." in error.
bool ParseConfigText(std::string_view text, const std::string& name,
                     std::vector<ConfigEntry>& entries, std::string& error);

// Reads the file at path. A missing file is no error: found is false and
// entries stays empty. The file may start a program (shutdown-command), so
// it is refused unless it is a regular file of root's or of this user's
// that nobody else may write, opened without following a link, in folders
// that are all root's or this user's and writable by nobody else (see
// OpenTrustedFile).
bool ReadConfigFile(const std::string& path, std::vector<ConfigEntry>& entries, bool& found,
                    std::string& error);
