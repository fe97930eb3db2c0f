#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "service/action/LogindBus.h"
#include "service/action/LogindInhibitor.h"
#include "service/action/LogindPowerOff.h"
#include "service/action/PowerActions.h"
#include "service/action/WallMessage.h"

// What logind is asked for at zero when the settings ask for a shutdown.
enum class AtZeroMode { PowerOff, Hibernate, HybridSleep };

struct ShutdownActionsConfig {
    // Everything is done and logged except the power-off and the program run.
    bool dryRun = true;
    // Run through /bin/sh instead of asking logind to power off.
    std::string shutdownCommand;
    // Hibernate or hybrid sleep instead, where logind says the machine can.
    AtZeroMode atZero = AtZeroMode::PowerOff;
    // How long the program before the shutdown may take.
    std::chrono::milliseconds programLimit{std::chrono::seconds(60)};
    // Who may own the program and the folders above it, besides root.
    uid_t serviceUser = ::geteuid();
};

// What pylonwatchd does at zero, in order: the program named by the settings
// (checked, started without a shell, waited for up to the limit), then the
// power-off through logind, or the shutdown command given instead. While a
// countdown runs it holds logind's sleep inhibitor. Nothing here blocks: the
// daemon's loop polls the bus descriptor, calls Process, and passes on the
// exits of child processes.
class ShutdownActions : public PowerActions {
public:
    using Clock = std::chrono::steady_clock;

    ShutdownActions(ShutdownActionsConfig config, std::function<void(const ActionReport&)> report);

    // Says at start what a countdown at zero will do, and for the power-off
    // through logind what logind answers to CanPowerOff.
    void Start();

    void CountdownStarted() override;
    void CountdownStopped() override;
    void AtZero(const ZeroPlan& plan) override;
    void Broadcast(const std::string& text) override;
    void PowerOffAgain() override;

    // What must be done right before the power-off (also in a dry run): it
    // calls go when done. Waited for at most kGateLimit.
    using Gate = std::function<void(std::function<void()> go)>;
    void SetBeforePowerOff(Gate gate) { m_beforePowerOff = std::move(gate); }
    static constexpr std::chrono::seconds kGateLimit{60};

    // For the poll loop.
    int Fd() const { return m_bus.Fd(); }
    short Events() const { return m_bus.Events(); }
    std::optional<Clock::time_point> NextWakeup() const;
    void Process(Clock::time_point now);
    // A child process ended (status as from waitpid).
    void ChildExited(pid_t pid, int status);

    // A countdown's zero is still being acted on.
    bool Busy() const { return m_stage != Stage::Idle; }
    // What the thread that checks and starts the program found out.
    struct ProgramStart;

    // The connection to logind, for the daemon's own signal matches.
    LogindBus& bus() { return m_bus; }

private:
    // Starting: the program's path is checked and it is started on a thread
    // of its own, so that a hung file system never holds the daemon's loop
    // (nor the power-off behind it past the program's limit).
    // Gate: the source's part before the power-off.
    enum class Stage { Idle, Starting, Program, Gate, PowerOff };

    void Log(const std::string& text) { m_report({text, false}); }
    void Record(const std::string& text) { m_report({text, true}); }
    void Failed(const std::string& text) { m_report({text, true, true}); }
    void RunProgram();
    void ProgramStarted();
    void PowerOffStep();
    void PowerOffNow();
    void RequestPowerOff();
    void Finish();

    ShutdownActionsConfig m_config;
    std::function<void(const ActionReport&)> m_report;
    LogindBus m_bus;  // first: the parts below use it
    LogindInhibitor m_inhibitor;
    LogindPowerOff m_powerOff;
    WallMessage m_wall;

    bool m_countdownRunning = false;
    Stage m_stage = Stage::Idle;
    ZeroPlan m_plan;
    pid_t m_programPid = -1;
    std::shared_ptr<ProgramStart> m_start;
    std::map<pid_t, int> m_earlyExits;  // children that ended before their start was known
    Clock::time_point m_programDeadline{};
    pid_t m_lateProgram = -1;  // gone past the limit, still running
    pid_t m_commandPid = -1;   // the --shutdown-command, until it ends
    Gate m_beforePowerOff;
    bool m_gatePassed = false;
    Clock::time_point m_gateDeadline{};
};
