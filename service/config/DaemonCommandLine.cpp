/*
 * Turns command-line arguments and configuration entries into one DaemonCommandLine. Both go
 * through TakeDaemonOption, so an option has the same meaning and limits in either place:
 * ParseDaemonArguments walks the arguments in order, while ApplyConfigEntries rebuilds each entry
 * as a small argument list. Both write over what line already holds, so for an option with a value
 * handled here the later call decides. FinishDaemonOptions belongs after them, since options that
 * exclude each other may come from different sources.
 */
#include "service/config/DaemonCommandLine.h"

#include <array>
#include <cstdio>

#include "platform/Directories.h"

// Offers the argument to the NUT group first, then to the decision group, and only then compares
// it with the names known here. The groups move at, which is copied back to i, so that
// ParseDaemonArguments can step on from the last argument consumed.
OptionResult TakeDaemonOption(const std::vector<std::string>& args, std::size_t& i,
                              DaemonCommandLine& line, std::string& error) {
    DaemonOptions& options = line.options;
    const std::string& arg = args[i];
    // Moves i only when a value follows, so an option at the end of the list leaves i in place.
    // The value is taken as it is, even if it begins with dashes.
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) {
            return false;
        }
        out = args[++i];
        return true;
    };
    // The option groups that read the C form of the arguments, each taking
    // its own options: 0 not one of them, 1 taken, -1 bad.
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which must stay unchanged while argv is in use. No
    // null pointer ends the list, so argc is its only bound.
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    const int argc = static_cast<int>(argv.size());
    int at = static_cast<int>(i);
    int taken = TakeNutOption(argc, argv.data(), at, options.nut, error);
    if (taken != 0) {
        i = static_cast<std::size_t>(at);
        return taken > 0 ? OptionResult::Taken : OptionResult::Bad;
    }
    taken = TakeDecisionOption(argc, argv.data(), at, options, error);
    if (taken != 0) {
        i = static_cast<std::size_t>(at);
        return taken > 0 ? OptionResult::Taken : OptionResult::Bad;
    }
    if (arg == "--help" || arg == "-h") {
        line.help = true;
    } else if (arg == "--system") {
        options.system = true;
    } else if (arg == "--upower") {
        options.upower = true;
    } else if (arg == "--demo") {
        options.demo = true;
    } else if (arg == "--scenario") {
        if (!value(options.scenarioPath)) {
            error = "--scenario needs a file";
            return OptionResult::Bad;
        }
    } else if (arg == "--check-scenario") {
        if (!value(line.checkScenario)) {
            error = "--check-scenario needs a file";
            return OptionResult::Bad;
        }
    } else if (arg == "--check-config") {
        line.checkConfig = true;
    } else if (arg == "--run-program") {
        // Once needed to run the settings' program; the settings decide now.
        std::fprintf(stderr, "pylonwatchd: --run-program is no longer needed; ignored\n");
    } else if (arg == "--dry-run") {
        options.dryRun = true;
    } else if (arg == "--shutdown-command") {
        // An empty command is refused as well, since an empty shutdownCommand stands for no
        // command at all.
        if (!value(options.shutdownCommand) || options.shutdownCommand.empty()) {
            error = "--shutdown-command needs a command";
            return OptionResult::Bad;
        }
    } else if (arg == "--verbose") {
        options.verbose = true;
    } else {
        error = "unknown argument '" + arg + "'";
        return OptionResult::Unknown;
    }
    return OptionResult::Taken;
}

bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonCommandLine& line,
                          std::string& error) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (TakeDaemonOption(args, i, line, error) != OptionResult::Taken) {
            return false;
        }
    }
    return true;
}

bool ApplyConfigEntries(const std::vector<ConfigEntry>& entries, const std::string& fileName,
                        DaemonCommandLine& line, std::string& error) {
    // Options that do something at once, or choose the file itself.
    constexpr std::array<const char*, 4> kActions = {"help", "check-scenario", "check-config",
                                                     "system"};
    for (const ConfigEntry& entry : entries) {
        const std::string where = fileName + ":" + std::to_string(entry.line) + ": ";
        bool action = false;
        for (const char* name : kActions) {
            action = action || entry.key == name;
        }
        if (action) {
            error = where + "'" + entry.key + "' is not a setting; it belongs on the command line";
            return false;
        }
        // Tried on a copy first, to learn whether the option takes a value.
        const std::vector<std::string> args = {"--" + entry.key, entry.value};
        std::size_t i = 0;
        DaemonCommandLine trial = line;
        std::string why;
        const OptionResult result = TakeDaemonOption(args, i, trial, why);
        if (result == OptionResult::Unknown || entry.key.rfind('-', 0) == 0) {
            error = where + "unknown key '" + entry.key + "'";
            return false;
        }
        if (result == OptionResult::Bad) {
            error = where + why;
            return false;
        }
        // An i still at 0 means that the value was not consumed, so the option is a plain switch.
        // "verbose = no" drops the trial and leaves line as it was, which does not turn off a
        // switch set earlier. "low-charge = 20" moves i to 1 and skips this test.
        if (i == 0) {
            const std::string& v = entry.value;
            if (v == "false" || v == "no") {
                continue;
            }
            if (v != "true" && v != "yes") {
                error = where + "'" + entry.key + "' is true/yes or false/no, not '" + v + "'";
                return false;
            }
        }
        // Only an accepted entry reaches line. Entries before a bad one stay applied when the
        // function returns false.
        line = std::move(trial);
    }
    return true;
}

std::string DaemonConfigPath(bool system) {
    return (system ? SystemConfigDirectory() : UserConfigDirectory()) + "/pylonwatchd.conf";
}

bool FinishDaemonOptions(DaemonOptions& options, std::string& error) {
    if (options.demo && !options.scenarioPath.empty()) {
        error = "--demo and --scenario exclude each other";
        return false;
    }
    if (options.nut.given && (options.demo || !options.scenarioPath.empty())) {
        error = "the --nut options watch a real UPS; --demo and --scenario simulate one";
        return false;
    }
    if (options.upower && (options.demo || !options.scenarioPath.empty())) {
        error = "--upower watches a real UPS; --demo and --scenario simulate one";
        return false;
    }
    if (options.upower && options.nut.given) {
        error = "--upower watches UPower only; the --nut options watch NUT only";
        return false;
    }
    // Runs after the exclusion checks, so a contradictory line is turned down before the NUT
    // options are completed.
    if (!FinishNutOptions(options.nut, error)) {
        return false;
    }
    // The demo's countdowns reach zero again and again: never for real.
    options.dryRun = options.dryRun || options.demo;
    return true;
}
