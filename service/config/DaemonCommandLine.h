#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "service/config/ConfigFile.h"
#include "service/config/DaemonOptions.h"

// What a command line of pylonwatchd asks for (not "ctl").
struct DaemonCommandLine {
    DaemonOptions options;
    bool help = false;          // --help, -h
    std::string checkScenario;  // --check-scenario FILE: only check it
    bool checkConfig = false;   // --check-config: only read the configuration file
};

enum class OptionResult { Taken, Unknown, Bad };

// Takes the option at args[i] into line; an option with a value takes
// args[i + 1] too and leaves i on it. Bad: error says why.
OptionResult TakeDaemonOption(const std::vector<std::string>& args, std::size_t& i,
                              DaemonCommandLine& line, std::string& error);

// Every argument in turn, on top of what line holds already.
bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonCommandLine& line,
                          std::string& error);

// The configuration file's entries, each read as the command line's
// "--key value", or "--key" for an option without a value, whose value
// must then be true/yes (given) or false/no (left out). An unknown key, or a
// key that is an action rather than a setting (help, check-scenario,
// check-config, system), is an error naming the key and its line in fileName.
bool ApplyConfigEntries(const std::vector<ConfigEntry>& entries, const std::string& fileName,
                        DaemonCommandLine& line, std::string& error);

// Where the configuration file of this mode is: /etc/pylonwatch (system)
// or the user's configuration directory, then /pylonwatchd.conf.
std::string DaemonConfigPath(bool system);

// The checks that need the whole line: options that exclude each other,
// the NUT password file read. False with error.
bool FinishDaemonOptions(DaemonOptions& options, std::string& error);
