/*
 * Turns the command line into a one-shot signal to another process. ParseCommandLine picks the
 * switch, SwitchWait gives its delay, and RunSwitch opens the matching named event, sets it and
 * sleeps before letting go.
 */
#include "app/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Directories.h"
#include "platform/NamedEvent.h"

CommandSwitch ParseCommandLine(int argc, const char* const* argv) {
    // argc counts the program name too, so 2 means exactly one argument.
    if (argc != 2 || argv[1] == nullptr) {
        return CommandSwitch::None;
    }
    if (std::strcmp(argv[1], "-q") == 0) {
        return CommandSwitch::QuitMonitor;
    }
    if (std::strcmp(argv[1], "-c") == 0) {
        return CommandSwitch::CloseService;
    }
    return CommandSwitch::None;
}

std::chrono::milliseconds SwitchWait(CommandSwitch which) {
    switch (which) {
        case CommandSwitch::QuitMonitor:
            return std::chrono::milliseconds(4500);
        case CommandSwitch::CloseService:
            return std::chrono::milliseconds(3000);
        case CommandSwitch::None:
            break;
    }
    // Reached for None, which has nothing to hold open.
    return std::chrono::milliseconds(0);
}

int RunSwitch(CommandSwitch which, std::chrono::milliseconds wait) {
    if (which == CommandSwitch::None) {
        return 0;
    }
    std::string error;
    // Only the check matters here: the returned path is not used, but a failure ends the switch
    // before an event is opened.
    if (RuntimeDirectory(&error).empty()) {
        std::fprintf(stderr, "pylonwatch: %s\n", error.c_str());
        return 1;
    }
    const char* name =
        which == CommandSwitch::QuitMonitor ? kQuitEventName : kServiceCloseEventName;
    // A null event is not an error: the wait still runs and the result is 0.
    std::unique_ptr<NamedEvent> event = NamedEvent::Open(name, &error);
    if (event) {
        event->Set();
    }
    // Held through the wait, like the handle it stands for.
    std::this_thread::sleep_for(wait);
    event.reset();
    return 0;
}
