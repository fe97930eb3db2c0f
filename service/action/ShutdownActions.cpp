#include "service/action/ShutdownActions.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "service/action/ProgramPath.h"
#include "service/action/SpawnProcess.h"

namespace {

// 60000 ms reads "60 s", but 1500 ms stays "1500 ms", because a whole division would drop the half
// second.
std::string DurationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) {
        return std::to_string(d.count() / 1000) + " s";
    }
    return std::to_string(d.count()) + " ms";
}

std::string ExitText(int status) {
    if (WIFEXITED(status)) {
        return "exit status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

}  // namespace

// The lambdas keep this, so the object has to stay at one address; the deleted copy of m_inhibitor
// already rules out copying and moving it.
ShutdownActions::ShutdownActions(ShutdownActionsConfig config,
                                 std::function<void(const ActionReport&)> report)
    : m_config(std::move(config)),
      m_report(std::move(report)),
      m_inhibitor(m_bus, [this](const std::string& line) { Log(line); }),
      m_powerOff(m_bus),
      m_wall([this](const std::string& line) { Log(line); }) {}

void ShutdownActions::Start() {
    // The dry run is tested before the shutdown command, in the same order as in PowerOffStep, so
    // that the line logged here matches what zero will do.
    if (m_config.dryRun) {
        Log("dry run: at zero nothing is powered off and no program is run; both are only "
            "logged");
        return;
    }
    if (!m_config.shutdownCommand.empty()) {
        Log("at zero, when the settings ask for a shutdown, this runs: " +
            m_config.shutdownCommand);
        return;
    }
    std::string error;
    const bool sent = m_powerOff.Ask(
        [this](const std::string& answer, const std::string& why) {
            // Ask reports a failure as an empty answer. It is tested first, since the last branch
            // would log it as if logind had said something.
            if (answer.empty()) {
                Log("warning: cannot ask logind whether this service may power off: " + why);
            } else if (answer == "yes") {
                Log("logind answers CanPowerOff: yes; at zero this service powers the machine off");
            } else if (answer == "challenge") {
                Log("warning: logind answers CanPowerOff: challenge; it would want an "
                    "administrator's password, which a service cannot give, so a power-off will "
                    "fail: add this user to the group pylonwatch (see pylonwatchd(8))");
            } else {
                Log("warning: logind answers CanPowerOff: " + answer + "; a power-off will fail");
            }
        },
        &error);
    if (!sent) {
        Log("warning: cannot ask logind whether this service may power off: " + error);
    }
}

void ShutdownActions::CountdownStarted() {
    m_countdownRunning = true;
    m_inhibitor.Take();
}

void ShutdownActions::CountdownStopped() {
    m_countdownRunning = false;
    // Past zero the stage is not Idle and the lock stays; Finish then releases it, unless a new
    // countdown is running.
    if (m_stage == Stage::Idle) {
        m_inhibitor.Release();
    }
}

void ShutdownActions::Broadcast(const std::string& text) {
    m_wall.Send(text);
}

void ShutdownActions::AtZero(const ZeroPlan& plan) {
    m_countdownRunning = false;
    // Returning before m_plan is assigned keeps the plan of the run in progress, which its later
    // steps still read.
    if (m_stage != Stage::Idle) {
        Log("a shutdown is already under way; this countdown adds nothing");
        return;
    }
    m_plan = plan;
    if (!m_plan.program.empty()) {
        RunProgram();
        if (m_stage == Stage::Starting || m_stage == Stage::Program) {
            return;
        }
    }
    PowerOffStep();
}

// What the starting thread found out; shared, so that a thread that outlives
// its wait (a file system that never answers) writes into its own copy.
struct ShutdownActions::ProgramStart {
    std::mutex mutex;
    bool done = false;
    bool allowed = false;
    std::string reason;  // why it was refused, or why it could not run
    std::string resolved;  // the file that runs: links followed
    pid_t pid = -1;
};

namespace {

void CheckAndStart(ShutdownActions::ProgramStart& start, const std::string& program, uid_t user,
                   bool dryRun) {
    const ProgramPathCheck check = CheckProgramPath(program, user);
    pid_t pid = -1;
    std::string error;
    if (check.allowed && !dryRun) {
        // The checked file, links resolved, so nobody can change what runs;
        // under the name the settings gave it.
        pid = SpawnProcess({program}, &error, -1, false, check.resolved);
    }
    std::lock_guard lock(start.mutex);
    start.resolved = check.resolved;
    start.allowed = check.allowed;
    start.reason = check.allowed ? error : check.reason;
    start.pid = pid;
    start.done = true;
}

}  // namespace

void ShutdownActions::RunProgram() {
    auto start = std::make_shared<ProgramStart>();
    m_start = start;
    m_stage = Stage::Starting;
    // One deadline covers checking, starting and running together: with a limit of 60 s, a check
    // that takes 5 s leaves the program 55 s.
    m_programDeadline = Clock::now() + m_config.programLimit;
    try {
        std::thread([start, program = m_plan.program, user = m_config.serviceUser,
                     dryRun = m_config.dryRun] {
            CheckAndStart(*start, program, user, dryRun);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: checked and started here, as the last resort.
        CheckAndStart(*start, m_plan.program, m_config.serviceUser, m_config.dryRun);
    }
    ProgramStarted();
}

void ShutdownActions::ProgramStarted() {
    if (m_stage != Stage::Starting) {
        return;
    }
    bool allowed = false;
    std::string reason;
    std::string resolved;
    pid_t pid = -1;
    {
        std::lock_guard lock(m_start->mutex);
        if (!m_start->done) {
            return;
        }
        allowed = m_start->allowed;
        reason = m_start->reason;
        resolved = m_start->resolved;
        pid = m_start->pid;
    }
    m_start.reset();
    m_stage = Stage::Idle;
    // The file that runs is named, and the name the settings gave when a
    // link led there: the log tells what really ran.
    const std::string program =
        !allowed || resolved.empty() || resolved == m_plan.program
            ? m_plan.program
            : resolved + " (named " + m_plan.program + ")";
    if (!allowed) {
        Record("Did not run " + program + ": " + reason);
    } else if (m_config.dryRun) {
        Record("Would run " + program);
    } else if (pid < 0) {
        Record("Could not run " + program + ": " + reason);
    } else {
        Record("Ran " + program);
        Log("waiting up to " + DurationText(m_config.programLimit) + " for " + program + " (pid " +
            std::to_string(pid) + ")");
        m_stage = Stage::Program;
        m_programPid = pid;
        if (const auto early = m_earlyExits.find(pid); early != m_earlyExits.end()) {
            const int status = early->second;
            m_earlyExits.erase(early);
            ChildExited(pid, status);
        }
        return;
    }
    PowerOffStep();
}

void ShutdownActions::PowerOffStep() {
    if (!m_plan.powerOff) {
        Finish();
        return;
    }
    if (m_beforePowerOff && !m_gatePassed) {
        // What the watched source does right before the power-off (upsd's
        // part); it says when it is done.
        m_stage = Stage::Gate;
        m_gateDeadline = Clock::now() + kGateLimit;
        m_beforePowerOff([this] {
            m_gatePassed = true;
            if (m_stage == Stage::Gate) {
                PowerOffStep();
            }
        });
        return;
    }
    m_gatePassed = false;
    if (m_config.dryRun) {
        Record(m_config.atZero == AtZeroMode::Hibernate ? "Would hibernate the computer"
               : m_config.atZero == AtZeroMode::HybridSleep
                   ? "Would put the computer into hybrid sleep"
                   : "Would shut down the computer");
        Finish();
        return;
    }
    std::string error;
    if (!m_config.shutdownCommand.empty()) {
        const pid_t pid = SpawnProcess({"/bin/sh", "-c", m_config.shutdownCommand}, &error);
        if (pid < 0) {
            Failed("Shutdown failed: cannot run the shutdown command: " + error);
            Finish();
        } else {
            // Its exit says whether the shutdown was accepted (ChildExited).
            Log("started the shutdown command (pid " + std::to_string(pid) + ")");
            m_stage = Stage::PowerOff;
            m_commandPid = pid;
        }
        return;
    }
    m_stage = Stage::PowerOff;
    if (m_config.atZero == AtZeroMode::PowerOff) {
        PowerOffNow();
        return;
    }
    const bool hibernate = m_config.atZero == AtZeroMode::Hibernate;
    const char* can = hibernate ? "CanHibernate" : "CanHybridSleep";
    const bool asked = m_powerOff.Ask(
        [this, hibernate, can](const std::string& answer, const std::string& why) {
            if (answer != "yes") {
                Log(std::string("logind answers ") + can + ": " + (answer.empty() ? why : answer) +
                    "; powering off instead");
                PowerOffNow();
                return;
            }
            std::string error;
            const char* what =
                hibernate ? "Hibernating the computer" : "Putting the computer into hybrid sleep";
            const bool sent = m_powerOff.Request(
                [this, what](bool accepted, const std::string& refusal) {
                    if (accepted) {
                        Record(what);
                        Finish();
                    } else {
                        Log(std::string(what) + " failed: logind refused: " + refusal +
                            "; powering off instead");
                        PowerOffNow();
                    }
                },
                &error, hibernate ? "Hibernate" : "HybridSleep");
            if (!sent) {
                Log(std::string(what) + " failed: " + error + "; powering off instead");
                PowerOffNow();
            }
        },
        &error, can);
    if (!asked) {
        Log(std::string("cannot ask logind ") + can + ": " + error + "; powering off instead");
        PowerOffNow();
    }
}

void ShutdownActions::PowerOffNow() {
    std::string error;
    // Other programs' shutdown locks are overridden (the service's group may,
    // see the package's polkit rule): the UPS will not wait for them. Which
    // ones is logged first.
    const bool listed = m_powerOff.BlockingLocks(
        [this](const std::vector<std::string>& locks) {
            for (const std::string& lock : locks) {
                Record("Overriding a shutdown lock of " + lock);
            }
            RequestPowerOff();
        },
        &error);
    // The list is only for the record. A failed listing still reaches the callback with no locks,
    // and a call that could not be sent runs no callback, so the power-off is asked for here.
    if (!listed) {
        RequestPowerOff();
    }
}

void ShutdownActions::RequestPowerOff() {
    std::string error;
    const bool sent = m_powerOff.Request(
        [this](bool accepted, const std::string& why) {
            if (accepted) {
                Record("Shutting down the computer");
            } else {
                Failed("Shutdown failed: logind refused: " + why);
            }
            Finish();
        },
        &error);
    if (!sent) {
        Failed("Shutdown failed: " + error);
        Finish();
    }
}

void ShutdownActions::Finish() {
    m_stage = Stage::Idle;
    m_programPid = -1;
    m_commandPid = -1;
    // A new countdown may have begun while this run was under way; it needs the lock, so the lock
    // is kept for it.
    if (!m_countdownRunning) {
        m_inhibitor.Release();
    }
}

std::optional<ShutdownActions::Clock::time_point> ShutdownActions::NextWakeup() const {
    std::optional<Clock::time_point> next = m_bus.Deadline();
    if (m_stage == Stage::Gate && (!next || m_gateDeadline < *next)) {
        next = m_gateDeadline;
    }
    if ((m_stage == Stage::Program || m_stage == Stage::Starting) &&
        (!next || m_programDeadline < *next)) {
        next = m_programDeadline;
    }
    // The starting thread says nothing by itself: looked at often, briefly.
    if (m_stage == Stage::Starting) {
        const Clock::time_point soon = Clock::now() + std::chrono::milliseconds(20);
        if (!next || soon < *next) {
            next = soon;
        }
    }
    return next;
}

void ShutdownActions::PowerOffAgain() {
    if (m_stage != Stage::Idle) {
        return;
    }
    m_plan = {};
    m_plan.powerOff = true;
    PowerOffStep();
}

void ShutdownActions::Process(Clock::time_point now) {
    m_bus.Process();
    ProgramStarted();
    if (m_stage == Stage::Gate && now >= m_gateDeadline) {
        Log("the UPS's server took longer than " + DurationText(kGateLimit) +
            " before the power-off; powering off");
        m_gatePassed = true;
        PowerOffStep();
    }
    if (m_stage == Stage::Starting && now >= m_programDeadline) {
        Record(m_plan.program + " could not be checked and started within " +
               DurationText(m_config.programLimit) + "; going on without it");
        m_start.reset();
        m_stage = Stage::Idle;
        PowerOffStep();
    }
    if (m_stage == Stage::Program && now >= m_programDeadline) {
        Record(m_plan.program + " still runs after " + DurationText(m_config.programLimit) +
               "; going on without it");
        m_lateProgram = m_programPid;
        m_programPid = -1;
        m_stage = Stage::Idle;
        PowerOffStep();
    }
}

void ShutdownActions::ChildExited(pid_t pid, int status) {
    if (m_wall.Exited(pid)) {
        return;
    }
    if (m_stage == Stage::Program && pid == m_programPid) {
        Record(m_plan.program + " ended: " + ExitText(status));
        m_programPid = -1;
        m_stage = Stage::Idle;
        PowerOffStep();
    } else if (m_stage == Stage::PowerOff && pid == m_commandPid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            Record("Shutting down the computer");
        } else {
            Failed("Shutdown failed: the shutdown command ended with " + ExitText(status));
        }
        Finish();
    } else if (pid == m_lateProgram) {
        Log(m_plan.program + " ended after the wait: " + ExitText(status));
        m_lateProgram = -1;
    } else if (m_stage == Stage::Starting) {
        // Perhaps the program, ended before its start was known here.
        m_earlyExits[pid] = status;
    }
}
