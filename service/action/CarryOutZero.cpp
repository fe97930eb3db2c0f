/*
 * Works through the end of a countdown so that the closed applications are recorded before
 * anything can power the machine off. A CLOSEAPP.INI that cannot be written costs a warning in the
 * log, and the later steps still run.
 */
#include "service/action/CarryOutZero.h"

#include <cstddef>
#include <cstdint>

void CarryOutZero(const SettingsRecord& settings, const ZeroSetup& setup, ZeroRecord& record) {
    std::vector<ClosedApp> closed = setup.readApps ? setup.readApps() : setup.apps;
    if (settings.autoSaveFiles() == 0) {
        // This changes both the record and CLOSEAPP.INI: an application with three files now
        // counts as "0 files saved", or as not known if it is flagged so.
        for (ClosedApp& app : closed) {
            app.files.clear();
        }
    }
    for (const ClosedApp& app : closed) {
        record.Record("Closed application " + app.name + " (" +
                      (app.filesNotKnown && app.files.empty()
                           ? std::string("the files it saved are not known")
                           : std::to_string(app.files.size()) + " files saved") +
                      ")");
    }
    if (closed.empty()) {
        record.Record("No application was open to close");
    }
    if (!setup.dataDirectory.empty()) {
        std::string error;
        if (WriteCloseAppIni(setup.dataDirectory, closed, &error, setup.sharedCloseAppIni)) {
            record.Log("wrote " + setup.dataDirectory + "/" + kCloseAppIniName);
        } else {
            record.Log("warning: " + error);
        }
    }

    // What happened so far is on disk before the machine goes down.
    record.WriteOut();
    if (setup.beforeZero) {
        setup.beforeZero();
    }
    if (setup.actions) {
        ZeroPlan plan;
        if (settings.runProgram() != 0) {
            plan.program = settings.runProgramPath();
        }
        plan.powerOff = settings.shutdownWindows() != 0;
        setup.actions->AtZero(plan);
    }
    if (settings.turnOffUps() != 0 && !setup.upsTurnOffBySource) {
        // The index comes from the settings, so it is checked against the table before use; -1
        // gives "an unknown delay".
        const std::int32_t index = settings.upsOffDelayIndex();
        const std::string delay =
            index >= 0 && index < static_cast<std::int32_t>(UPS_OFF_DELAYS.size())
                ? std::to_string(UPS_OFF_DELAYS[static_cast<std::size_t>(index)]) + " s"
                : "an unknown delay";
        record.Record("Would turn off the UPS after " + delay);
    }
}
