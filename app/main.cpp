// pylonwatch: the desktop monitor of the Pylonwatch UPS service.
#include "app/CStatusApp.h"
#include "app/CommandLine.h"

int main(int argc, char** argv) {
    // The switches come first, before anything of the windowing exists, so
    // they work without a display.
    const CommandSwitch which = ParseCommandLine(argc, argv);
    if (which != CommandSwitch::None) {
        return RunSwitch(which, SwitchWait(which));
    }
    CStatusApp theApp;
    return theApp.InitInstance(argc, argv);
}
