// pylonwatchd: the pylonwatch UPS monitoring service. See --help.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Directories.h"
#include "service/Command.h"
#include "service/ControlChannel.h"
#include "service/Daemon.h"
#include "service/source/sim/Scenario.h"

namespace {

void PrintHelp() {
    std::printf(
        "Usage:\n"
        "  pylonwatchd [--nut UPS@HOST[:PORT]] [--nut-user NAME --nut-password-file FILE]\n"
        "              [--nut-poll SECONDS] [--scan-net CIDR]... [--dry-run]\n"
        "              [--shutdown-command CMD] [--low-charge PERCENT]\n"
        "              [--low-runtime SECONDS] [--at-zero MODE] [--verbose]\n"
        "  pylonwatchd --upower [--dry-run] [--shutdown-command CMD] [--low-charge PERCENT]\n"
        "              [--low-runtime SECONDS] [--at-zero MODE] [--verbose]\n"
        "  pylonwatchd --demo | --scenario FILE [--dry-run] [--shutdown-command CMD]\n"
        "              [--verbose]\n"
        "  pylonwatchd ctl COMMAND [NUMBER]\n"
        "  pylonwatchd --check-scenario FILE\n"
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
        "  --dry-run               when a countdown ends, only log the program and the\n"
        "                          power-off that the settings ask for (--demo implies it)\n"
        "  --shutdown-command CMD  when a countdown ends and the settings ask for a\n"
        "                          shutdown, run CMD through /bin/sh instead of asking\n"
        "                          logind to power the machine off\n"
        "  --verbose               also log every request\n"
        "  --help                  this text\n"
        "\n"
        "Control commands (pylonwatchd ctl ...), sent to the running daemon:\n"
        "%s"
        "\n"
        "Scenario file: one item a line; '#' starts a comment line.\n"
        "  <seconds> <command> [<number>]  at that time from the start do the command\n"
        "  +<seconds> <command> ...        that long after the step before\n"
        "  <seconds> loop                  start over; a round lasts <seconds>\n"
        "  host <1|2|3|S|N|?> <a.b.c.d>    a host for the host query (default: the\n"
        "                                  monitored host and two more)\n"
        "  app <name>                      an application closed when a countdown ends\n"
        "  file <path>                     a file saved for the app above\n"
        "\n"
        "Files, in $PYLONWATCH_HOME (else ${XDG_STATE_HOME:-~/.local/state}/pylonwatch):\n"
        "  PWSettings.dat   the 280-byte settings record\n"
        "  PWEvt.dat        the event log, in the event list image format\n"
        "  CLOSEAPP.INI     the applications closed when a countdown last ended\n"
        "Control socket: pylonwatchd.ctl in $XDG_RUNTIME_DIR/pylonwatch (else\n"
        "/tmp/pylonwatch-<uid>). Setting the event SERCLOSE_EVENT (pylonwatch -c),\n"
        "SIGTERM or SIGINT end the daemon cleanly.\n"
        "\n"
        "Exit status: 0 clean end, 1 cannot start (port in use, no data directory),\n"
        "2 bad command line, scenario or password file, 3 control command not delivered.\n",
        NutOptionsHelp(), DecisionOptionsHelp(), CommandSummary());
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "pylonwatchd: %s\nTry 'pylonwatchd --help'.\n", message.c_str());
    return 2;
}

int RunControl(int argc, char** argv) {
    std::string text;
    for (int i = 2; i < argc; ++i) {
        text += (i > 2 ? " " : "") + std::string(argv[i]);
    }
    Command command;
    std::string error;
    if (!ParseCommand(text, command, error)) {
        return Usage("ctl: " + error);
    }
    const std::string runtimeDir = RuntimeDirectory(&error);
    if (runtimeDir.empty()) {
        std::fprintf(stderr, "pylonwatchd: ctl: %s\n", error.c_str());
        return 3;
    }
    std::string answer;
    if (!SendControlCommand(ControlSocketPath(runtimeDir), FormatCommand(command), answer, error)) {
        std::fprintf(stderr, "pylonwatchd: ctl: %s\n", error.c_str());
        return 3;
    }
    std::printf("%s\n", answer.c_str());
    return answer.rfind("error", 0) == 0 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) {
        return RunControl(argc, argv);
    }
    DaemonOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string nutError;
        if (const int taken = TakeNutOption(argc, argv, i, options.nut, nutError); taken != 0) {
            if (taken < 0) {
                return Usage(nutError);
            }
        } else if (const int decision = TakeDecisionOption(argc, argv, i, options, nutError);
                   decision != 0) {
            if (decision < 0) {
                return Usage(nutError);
            }
        } else if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        } else if (arg == "--upower") {
            options.upower = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--scenario") {
            if (!value(options.scenarioPath)) {
                return Usage("--scenario needs a file");
            }
        } else if (arg == "--check-scenario") {
            std::string path;
            if (!value(path)) {
                return Usage("--check-scenario needs a file");
            }
            Scenario scenario;
            std::string error;
            if (!LoadScenarioFile(path, scenario, error)) {
                std::fprintf(stderr, "pylonwatchd: %s\n", error.c_str());
                return 2;
            }
            std::printf("%s: %zu steps%s, %zu hosts, %zu applications\n", path.c_str(),
                        scenario.steps.size(), scenario.loopMs ? " in a loop" : "",
                        scenario.hosts.size(), scenario.apps.size());
            return 0;
        } else if (arg == "--run-program") {
            // Once needed to run the settings' program; the settings decide now.
            std::fprintf(stderr, "pylonwatchd: --run-program is no longer needed; ignored\n");
        } else if (arg == "--dry-run") {
            options.dryRun = true;
        } else if (arg == "--shutdown-command") {
            if (!value(options.shutdownCommand) || options.shutdownCommand.empty()) {
                return Usage("--shutdown-command needs a command");
            }
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            return Usage("unknown argument '" + arg + "'");
        }
    }
    if (options.demo && !options.scenarioPath.empty()) {
        return Usage("--demo and --scenario exclude each other");
    }
    if (options.nut.given && (options.demo || !options.scenarioPath.empty())) {
        return Usage("the --nut options watch a real UPS; --demo and --scenario simulate one");
    }
    if (options.upower && (options.demo || !options.scenarioPath.empty())) {
        return Usage("--upower watches a real UPS; --demo and --scenario simulate one");
    }
    if (options.upower && options.nut.given) {
        return Usage("--upower watches UPower only; the --nut options watch NUT only");
    }
    if (std::string error; !FinishNutOptions(options.nut, error)) {
        std::fprintf(stderr, "pylonwatchd: %s\n", error.c_str());
        return 2;
    }
    // The demo's countdowns reach zero again and again: never for real.
    options.dryRun = options.dryRun || options.demo;
    return RunDaemon(options);
}
