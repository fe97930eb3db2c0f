#pragma once

#include <string>

// What is done when a countdown reaches zero, as the settings ask.
struct ZeroPlan {
    std::string program;    // run before the shutdown; empty: none
    bool powerOff = false;  // then power the machine off
};

// One thing an action did or failed to do. Lines for the event log are what
// the user later reads as the history of the shutdown, so they are written
// only once the thing has happened.
struct ActionReport {
    std::string text;
    bool eventLog = false;        // also a record of the event log, not only the service's log
    bool powerOffFailed = false;  // the power-off (or the shutdown command) failed
};

// What the service does about a countdown besides its notices: the service
// state calls these, an implementation acts and reports back.
class PowerActions {
public:
    virtual ~PowerActions() = default;
    // A countdown runs (called again when it is restarted).
    virtual void CountdownStarted() = 0;
    // It stopped before zero: aborted, stopped or lost.
    virtual void CountdownStopped() = 0;
    // It reached zero.
    virtual void AtZero(const ZeroPlan& plan) = 0;
    // A warning or abort for every logged-in user's terminal.
    virtual void Broadcast(const std::string& text) = 0;
    // The power-off of zero failed and the UPS is still critical: asked for
    // again, without the program.
    virtual void PowerOffAgain() {}
};
