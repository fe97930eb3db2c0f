// pylonwatchd: the pylonwatch UPS monitoring service. See --help.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/Directories.h"
#include "service/requests/Command.h"
#include "service/requests/ControlChannel.h"
#include "service/Daemon.h"
#include "service/config/DaemonCommandLine.h"
#include "service/source/sim/Scenario.h"

namespace {

// The text is one printf format. Its three %s take the NUT options, the decision options and
// CommandSummary's lines, in the order of the arguments behind it, so a new %s needs its argument
// at the matching place, and a literal percent sign has to be written twice.
void PrintHelp() {
    std::printf(
        "Usage:\n"
        "  pylonwatchd [--system] [--nut UPS@HOST[:PORT]]\n"
        "              [--nut-user NAME --nut-password-file FILE]\n"
        "              [--nut-poll SECONDS] [--scan-net CIDR]... [--dry-run]\n"
        "              [--shutdown-command CMD] [--low-charge PERCENT]\n"
        "              [--low-runtime SECONDS] [--at-zero MODE] [--verbose]\n"
        "  pylonwatchd --upower [--dry-run] [--shutdown-command CMD] [--low-charge PERCENT]\n"
        "              [--low-runtime SECONDS] [--at-zero MODE] [--verbose]\n"
        "  pylonwatchd --demo | --scenario FILE [--dry-run] [--shutdown-command CMD]\n"
        "              [--verbose]\n"
        "  pylonwatchd ctl COMMAND [NUMBER]\n"
        "  pylonwatchd ctl --system COMMAND [NUMBER]\n"
        "  pylonwatchd --check-scenario FILE\n"
        "  pylonwatchd [--system] --check-config\n"
        "  pylonwatchd --help\n"
        "\n"
        "The pylonwatch service: answers the monitor's requests on\n"
        "127.0.0.1:13012 and sends its notices to ports 13995 and 13997. It watches a\n"
        "real UPS through Network UPS Tools: the first UPS of the upsd on the settings'\n"
        "host (127.0.0.1 until a monitor names another), port 3493, or the one --nut\n"
        "names. Reading needs no login; with --nut-user and --nut-password-file it logs\n"
        "in and attaches as a secondary. While no upsd answers there and no --nut is\n"
        "given, it watches the first UPS that UPower lists (the UPS the desktop\n"
        "already shows, a USB UPS without NUT), until a upsd answers; --upower\n"
        "watches UPower's UPS only. With --demo or --scenario the UPS is simulated\n"
        "instead, driven by the scenario or by control commands. When a countdown\n"
        "reaches zero it runs the settings' program (runProgram) and powers the\n"
        "machine off through logind (shutdownWindows), unless --dry-run is given.\n"
        "\n"
        "Examples:\n"
        "  pylonwatchd                          the first UPS of the local upsd\n"
        "  pylonwatchd --nut myups@192.168.1.5  a UPS on another machine\n"
        "  pylonwatchd --upower                 the USB UPS that UPower reads\n"
        "  pylonwatchd --nut myups@nas --nut-user monuser \\\n"
        "      --nut-password-file ~/.config/pylonwatch/nut-password\n"
        "\n"
        "Options:\n"
        "%s"
        "%s"
        "  --upower                watch the first UPS that UPower lists on the system\n"
        "                          bus, never NUT\n"
        "  --demo                  play the built-in demo scenario, in a loop\n"
        "  --scenario FILE         play a scenario file\n"
        "  --check-scenario FILE   only check a scenario file and exit (0 = good)\n"
        "  --check-config          only read the configuration file (below) and the\n"
        "                          command line, and exit (0 = good)\n"
        "  --system                run as the system service (what its systemd unit\n"
        "                          runs): the system's directories, below\n"
        "  --dry-run               when a countdown ends, only log the program and the\n"
        "                          power-off that the settings ask for (--demo implies it)\n"
        "  --shutdown-command CMD  when a countdown ends and the settings ask for a\n"
        "                          shutdown, run CMD through /bin/sh instead of asking\n"
        "                          logind to power the machine off\n"
        "  --verbose               also log every request\n"
        "  --help                  this text\n"
        "\n"
        "Control commands (pylonwatchd ctl ...), sent to the user's running daemon, or\n"
        "to the system service when the user runs none (or with --system):\n"
        "%s"
        "All but status, quit, shutdown-aborted, countdown off and close-monitor make\n"
        "up what the UPS says: they are taken only with --demo or --scenario.\n"
        "\n"
        "Scenario file: one item a line; '#' starts a comment line.\n"
        "  <seconds> <command> [<number>]  at that time from the start do the command\n"
        "  +<seconds> <command> ...        that long after the step before\n"
        "  <seconds> loop                  start over; a round lasts <seconds>\n"
        "  host <1|2|3|S|N|?> <a.b.c.d>    a host for the host query (default: the\n"
        "                                  monitored host and two more)\n"
        "  app <name>                      an application closed when a countdown ends\n"
        "  file <path>                     a file saved for the app above\n"
        "  figures                         the UPS gives charge, runtime and load (a\n"
        "                                  battery that drains on battery power)\n"
        "\n"
        "Files, in $PYLONWATCH_HOME (else ${XDG_STATE_HOME:-~/.local/state}/pylonwatch):\n"
        "  PWSettings.dat   the 280-byte settings record\n"
        "  PWEvt.dat        the event log, in the event list image format\n"
        "  CLOSEAPP.INI     the applications closed when a countdown last ended\n"
        "Control socket: pylonwatchd.ctl in $XDG_RUNTIME_DIR/pylonwatch (else\n"
        "/run/user/<uid>/pylonwatch). Setting the event SERCLOSE_EVENT (pylonwatch -c),\n"
        "SIGTERM or SIGINT end the daemon cleanly.\n"
        "\n"
        "With --system: files in /var/lib/pylonwatch, the control socket in\n"
        "/run/pylonwatch (mode 0660, for its group too), SERCLOSE_EVENT not used.\n"
        "For tests only, PYLONWATCH_SYSTEM_STATE_DIR, PYLONWATCH_SYSTEM_RUNTIME_DIR and\n"
        "PYLONWATCH_SYSTEM_CONFIG_DIR put /var/lib/pylonwatch, /run/pylonwatch and\n"
        "/etc/pylonwatch elsewhere.\n"
        "\n"
        "Configuration file, read before the command line, which wins:\n"
        "/etc/pylonwatch/pylonwatchd.conf with --system, else\n"
        "${XDG_CONFIG_HOME:-~/.config}/pylonwatch/pylonwatchd.conf. One 'key = value'\n"
        "a line, '#' starts a comment line; every long option above is a key\n"
        "(without '--'); an option without a value takes yes/true or no/false.\n"
        "  nut = myups@192.168.1.5\n"
        "  dry-run = yes\n"
        "\n"
        "Under systemd it reports READY=1, its state (STATUS=) and WATCHDOG=1 to\n"
        "$NOTIFY_SOCKET, and takes the service port from systemd's socket unit when\n"
        "it passes one (LISTEN_FDS). While root, the account pylonwatch or the user's\n"
        "own account holds the service port, the user's service ends at once with\n"
        "status 0; held by any other account, it fails (status 1) naming it.\n"
        "\n"
        "Exit status: 0 clean end, 1 cannot start (port in use, no data directory),\n"
        "2 bad command line, configuration file, scenario or password file, 3 control command not "
        "delivered.\n",
        NutOptionsHelp(), DecisionOptionsHelp(), CommandSummary());
}

// Returns 2, the status the help gives for a bad command line, so that a caller can end with
// "return Usage(...)".
int Usage(const std::string& message) {
    std::fprintf(stderr, "pylonwatchd: %s\nTry 'pylonwatchd --help'.\n", message.c_str());
    return 2;
}

// Loads the scenario into a local object and plays nothing. The result is the exit status: 0 for a
// file that loads, 2 for one that does not, with LoadScenarioFile's reason on stderr.
int CheckScenario(const std::string& path) {
    Scenario scenario;
    std::string error;
    if (!LoadScenarioFile(path, scenario, error)) {
        std::fprintf(stderr, "pylonwatchd: %s\n", error.c_str());
        return 2;
    }
    // A loopMs of 0 leaves " in a loop" out. Otherwise five steps, three hosts and no application
    // print as "5 steps in a loop, 3 hosts, 0 applications".
    std::printf("%s: %zu steps%s, %zu hosts, %zu applications\n", path.c_str(),
                scenario.steps.size(), scenario.loopMs ? " in a loop" : "", scenario.hosts.size(),
                scenario.apps.size());
    return 0;
}

// Sends a control command: to the user's own daemon, or to the system
// service when the user runs none (or --system says so).
int RunControl(int argc, char** argv) {
    // argv[0] is the program and argv[1] is "ctl", so the command starts at 2, or at 3 behind
    // --system: "pylonwatchd ctl --system countdown 60" gives first = 3 and the text "countdown
    // 60".
    int first = 2;
    // Counts directly behind ctl only. Further on it is a word of the command, and "ctl status
    // --system" fails with "unexpected '--system' after 'status'".
    const bool systemOnly = argc > 2 && std::strcmp(argv[2], "--system") == 0;
    first += systemOnly ? 1 : 0;
    std::string text;
    for (int i = first; i < argc; ++i) {
        // Joining with single blanks makes a quoted "countdown 60" the same as two arguments. With
        // no argument the text stays empty and ParseCommand gives "no command".
        text += (i > first ? " " : "") + std::string(argv[i]);
    }
    Command command;
    std::string error;
    // Checked before a socket is touched, so a misspelt command ends with status 2 whether or not
    // a daemon runs. What goes out later is FormatCommand's spelling: "countdown +060" is sent as
    // "countdown 60".
    if (!ParseCommand(text, command, error)) {
        return Usage("ctl: " + error);
    }
    std::string answer;
    bool sent = false;
    if (!systemOnly) {
        const std::string runtimeDir = RuntimeDirectory(&error);
        // Without a runtime directory there is no user's daemon to ask, and the command goes on to
        // the system service.
        if (!runtimeDir.empty()) {
            const std::string path = ControlSocketPath(runtimeDir);
            bool absent = false;
            sent = SendControlCommand(path, FormatCommand(command), answer, error,
                                      std::chrono::milliseconds(2000), &absent);
            // Only an absent daemon lets the command go on to the system service. After a timeout
            // the user's daemon may already have carried it out, and sending it on could have it
            // done twice.
            if (!sent && !absent) {
                // The user's daemon is there but did not take it.
                std::fprintf(stderr, "pylonwatchd: ctl: %s\n", error.c_str());
                return 3;
            }
        }
    }
    if (!sent) {
        const std::string path = ControlSocketPath(SystemRuntimeDirectoryPath());
        // Kept apart from error, so that when both ways fail the message shows both reasons, the
        // user's daemon first. With --system that daemon was not tried, and its part is left out.
        std::string systemError;
        sent = SendControlCommand(path, FormatCommand(command), answer, systemError);
        if (!sent) {
            std::fprintf(stderr, "pylonwatchd: ctl: %s%s%s\n", systemOnly ? "" : error.c_str(),
                         systemOnly ? "" : "; ", systemError.c_str());
            return 3;
        }
    }
    std::printf("%s\n", answer.c_str());
    // rfind from position 0 matches at the start of the answer only. A refusal such as
    // RefusedOnARealUps gives begins with "error" and ends with status 3 although the command was
    // delivered; "error" further on in an answer leaves 0.
    return answer.rfind("error", 0) == 0 ? 3 : 0;
}

}  // namespace

// Goes from what needs least to what needs most: ctl, the help and the scenario check end before
// the configuration file is read, --check-config ends after it, and the Daemon is built last, from
// options that passed every step. Failures ahead of the Daemon return 2, apart from those of ctl,
// which may return 3.
int main(int argc, char** argv) {
    // Takes the locale from the environment. LC_ALL includes the decimal mark of printf and
    // strtod, so code that reads or writes fractions in files cannot count on a point.
    std::setlocale(LC_ALL, "");
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return RunControl(argc, argv);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    // Read once alone to learn the mode, whose file comes first; the command
    // line then goes on top of the file's settings and wins.
    DaemonCommandLine line;
    if (!ParseDaemonArguments(args, line, error)) {
        return Usage(error);
    }
    // Answered from the first pass, so a mistake in the configuration file cannot keep the help
    // from showing.
    if (line.help) {
        PrintHelp();
        return 0;
    }
    if (!line.checkScenario.empty()) {
        return CheckScenario(line.checkScenario);
    }
    // Copied out because line is reset below, while the path of the configuration file depends on
    // it.
    const bool system = line.options.system;
    const std::string configPath = DaemonConfigPath(system);
    std::vector<ConfigEntry> entries;
    bool found = false;
    // Starts again from the defaults. Otherwise the first pass's values would already be in place
    // when the file's entries are applied, and whatever adds up over two passes would count twice.
    line = DaemonCommandLine{};
    // The order inside the condition sets the precedence: with "low-charge = 20" in the file and
    // --low-charge 30 on the command line, the 30 is applied last and stays. The first step that
    // fails stops the rest and leaves its reason in error. A file that does not exist is no
    // failure; found then stays false.
    if (!ReadConfigFile(configPath, entries, found, error) ||
        !ApplyConfigEntries(entries, configPath, line, error) ||
        !ParseDaemonArguments(args, line, error)) {
        std::fprintf(stderr, "pylonwatchd: %s\n", error.c_str());
        return 2;
    }
    // Comes ahead of FinishDaemonOptions, so a status of 0 says nothing about what that step would
    // refuse.
    if (line.checkConfig) {
        // Keys and values only: a password file is read when the service starts.
        std::printf("%s: %s\n", configPath.c_str(),
                    found ? (std::to_string(entries.size()) + " settings, all known").c_str()
                          : "none; the defaults and the command line apply");
        return 0;
    }
    if (!FinishDaemonOptions(line.options, error)) {
        std::fprintf(stderr, "pylonwatchd: %s\n", error.c_str());
        return 2;
    }
    line.options.configFile = found ? configPath : "";
    // The options are moved away here, so line.options must not be read below. Run's result
    // becomes the exit status of the process.
    Daemon daemon(std::move(line.options));
    return daemon.Run();
}
