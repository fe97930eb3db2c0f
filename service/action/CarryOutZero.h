#pragma once

#include <functional>
#include <string>
#include <vector>

#include "link/SettingsRecord.h"
#include "service/action/PowerActions.h"
#include "service/store/CloseAppIni.h"

// What zero needs besides the settings.
struct ZeroSetup {
    // The applications closed when the countdown ends: those readApps finds
    // (a real run: what runs in the users' sessions), else the simulator's
    // made-up ones.
    std::function<std::vector<ClosedApp>()> readApps;
    std::vector<ClosedApp> apps;
    std::string dataDirectory;      // where CLOSEAPP.INI goes; empty: it is not written
    bool sharedCloseAppIni = false; // every user may read it (the system service's)
    // The program and the power-off; none: nothing is done or logged for them.
    PowerActions* actions = nullptr;
    // Called after everything is written out, right before the actions.
    std::function<void()> beforeZero;
    // The watched source turns the UPS off itself (or has said why it
    // cannot): no line here.
    bool upsTurnOffBySource = false;
};

// Where the lines of zero go, and what is written out before the machine goes down.
class ZeroRecord {
public:
    virtual ~ZeroRecord() = default;
    // One line for the service's own log.
    virtual void Log(const std::string& text) = 0;
    // A record of the event log (and the same line in the service's log).
    virtual void Record(const std::string& text) = 0;
    // What is unsaved, on disk now.
    virtual void WriteOut() = 0;
};

// A countdown reached zero: the applications closed go into the event log
// and CLOSEAPP.INI (their files only when the settings save them; none
// closed is said as well), the
// record is written out, then the actions run the settings' program and
// power the machine off, as the settings ask (or only log it, in a dry
// run). A UPS turn-off the settings ask for is the source's; without one
// that can (a simulation), it is only recorded.
void CarryOutZero(const SettingsRecord& settings, const ZeroSetup& setup, ZeroRecord& record);
