#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service/source/nut/NutSession.h"

// What this machine does at upsd when its shutdown comes, on the session's
// connection and login:
// - As the primary (the session claimed the role): it sets FSD, so that the
//   other machines on the UPS shut down now, and waits until their logins
//   are gone or the host sync time has passed.
// - As the machine that goes down last (the primary, or the only login of
//   the UPS), when asked to: it tells the UPS to turn its output off a delay
//   after the command and on again when mains return (SET VAR
//   ups.delay.shutdown, INSTCMD shutdown.return with the driver's answer
//   tracked), so the machines start again by themselves after an outage that
//   ended before the battery did. A power-off that then fails takes it back
//   (shutdown.stop). A secondary does not: the UPS would cut the power of the
//   machines still running.
// At each new login it checks what the UPS offers (LIST CMD, LIST RW) and
// whether the user may use it, and says so.
class NutShutdownDuty {
public:
    using Time = std::chrono::steady_clock::time_point;
    // text, and whether it is also a record of the event log.
    using Report = std::function<void(const std::string& text, bool eventLog)>;

    struct Options {
        std::chrono::seconds hostSync{15};
        // The UPS turned off after the shutdown, this many seconds after the
        // command; nothing: not asked for.
        std::optional<int> turnOffDelaySec;
        // How long the machine takes to shut down (a shorter delay cuts it).
        std::chrono::seconds shutdownTime{60};
        // How long the driver's answer to shutdown.return is waited for.
        std::chrono::seconds trackingWait{10};
        // Only say what would be done at upsd; the logout of a secondary is
        // still done.
        bool dryRun = false;
    };
    static constexpr std::chrono::milliseconds kLoginsPoll{1000};
    static constexpr std::chrono::milliseconds kTrackingPoll{500};

    NutShutdownDuty(NutSession& session, Options options, Report report);

    // The settings changed: the check runs again for a new delay.
    void SetTurnOffDelay(std::optional<int> delaySec);

    // The check at a new login; waits that are due.
    void Advance(Time now);
    std::optional<Time> NextWakeup() const;

    // A countdown reached zero, and the machine is to be powered off (or
    // not, as the settings say): the primary sets FSD and waits for the
    // others; a secondary logs out at once (the primary need not wait for
    // it), unless it may be the one to turn the UPS off.
    void Begin(Time now, bool powerOff);
    // Right before the power-off is asked for: the UPS turned off where this
    // machine may do it; ready runs once the power-off may be asked for.
    void BeforePowerOff(std::function<void()> ready);
    // Both, for a power-off right now.
    void Begin(Time now, std::function<void()> ready) {
        Begin(now, true);
        BeforePowerOff(std::move(ready));
    }
    // The power-off failed: a UPS told to turn off is told not to.
    void PowerOffFailed();

    bool Busy() const { return m_stage != Stage::Idle || m_checking; }
    // The check's verdict: the UPS can be turned off, and the user may.
    std::optional<bool> CanTurnOff() const { return m_canTurnOff; }

private:
    enum class Stage { Idle, Fsd, Logins, Turning, Tracking };

    void Say(const std::string& text, bool eventLog = false) { m_report(text, eventLog); }
    // A request whose answer is handled only while this object lives.
    void Ask(const std::string& line, std::function<void(const NutSession::Reply&)> done);
    void Check();
    // The rights, shown by requests that change nothing.
    void CheckSetRight();
    void CheckCommandRight();
    void CheckAnswered();
    void WaitLogins(Time now);
    void Logins(std::optional<int> count, Time now);
    void WaitDone();
    void TurnOff();
    void Track(const std::string& id, Time now);
    void Done();
    int OwnLogins() const { return m_session.LoggedIn() ? 1 : 0; }
    std::string Ups() const { return m_session.target().ups; }

    NutSession& m_session;
    Options m_options;
    Report m_report;

    // The check, per connection and delay.
    std::uint64_t m_checkedConnection = 0;
    std::optional<int> m_checkedDelay;
    bool m_checking = false;
    std::optional<bool> m_hasReturn, m_hasStop, m_delayWritable;
    std::string m_currentDelay;
    std::optional<bool> m_maySet, m_mayCommand;
    std::string m_lastVerdict;
    std::optional<bool> m_canTurnOff;

    Stage m_stage = Stage::Idle;
    std::function<void()> m_ready;
    Time m_hostSyncEnd{};
    std::optional<Time> m_nextAsk;  // the next NUMLOGINS or GET TRACKING
    bool m_asking = false;
    Time m_trackingEnd{};
    std::string m_trackingId;
    bool m_turnedOff = false;  // shutdown.return accepted: undone if the power-off fails
    bool m_asPrimary = false;
    bool m_wasPrimary = false;  // the role granted at the last login
    bool m_begun = false;       // a countdown reached zero: no more checks
    bool m_waitDone = false;    // the primary's wait, or the secondary's count, is over
    bool m_mayTurnOff = false;  // this machine goes down last
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
