#include "service/action/ShutdownActions.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include "service/action/ProgramPath.h"
#include "service/action/SpawnProcess.h"

namespace {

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

ShutdownActions::ShutdownActions(ShutdownActionsConfig config,
                                 std::function<void(const ActionReport&)> report)
    : m_config(std::move(config)),
      m_report(std::move(report)),
      m_inhibitor(m_bus, [this](const std::string& line) { Log(line); }),
      m_powerOff(m_bus),
      m_wall([this](const std::string& line) { Log(line); }) {}

void ShutdownActions::Start() {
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
    if (m_stage == Stage::Idle) {
        m_inhibitor.Release();
    }
}

void ShutdownActions::Broadcast(const std::string& text) {
    m_wall.Send(text);
}

void ShutdownActions::AtZero(const ZeroPlan& plan) {
    m_countdownRunning = false;
    if (m_stage != Stage::Idle) {
        Log("a shutdown is already under way; this countdown adds nothing");
        return;
    }
    m_plan = plan;
    if (!m_plan.program.empty()) {
        RunProgram();
        if (m_stage == Stage::Program) {
            return;
        }
    }
    PowerOffStep();
}

void ShutdownActions::RunProgram() {
    const std::string& program = m_plan.program;
    const ProgramPathCheck check = CheckProgramPath(program, m_config.serviceUser);
    if (!check.allowed) {
        Record("Did not run " + program + ": " + check.reason);
        return;
    }
    if (m_config.dryRun) {
        Record("Would run " + program);
        return;
    }
    std::string error;
    // The checked path, links resolved: nobody else can change what it names.
    const pid_t pid = SpawnProcess({check.resolved}, &error);
    if (pid < 0) {
        Record("Could not run " + program + ": " + error);
        return;
    }
    Record("Ran " + program);
    Log("waiting up to " + DurationText(m_config.programLimit) + " for " + program + " (pid " +
        std::to_string(pid) + ")");
    m_stage = Stage::Program;
    m_programPid = pid;
    m_programDeadline = Clock::now() + m_config.programLimit;
}

void ShutdownActions::PowerOffStep() {
    if (!m_plan.powerOff) {
        Finish();
        return;
    }
    if (m_config.dryRun) {
        Record(m_config.atZero == AtZeroMode::Hibernate     ? "Would hibernate the computer"
               : m_config.atZero == AtZeroMode::HybridSleep ? "Would put the computer into hybrid sleep"
                                                            : "Would shut down the computer");
        Finish();
        return;
    }
    std::string error;
    if (!m_config.shutdownCommand.empty()) {
        const pid_t pid = SpawnProcess({"/bin/sh", "-c", m_config.shutdownCommand}, &error);
        if (pid < 0) {
            Record("Shutdown failed: cannot run the shutdown command: " + error);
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
                Log(std::string("logind answers ") + can + ": " +
                    (answer.empty() ? why : answer) + "; powering off instead");
                PowerOffNow();
                return;
            }
            std::string error;
            const char* what = hibernate ? "Hibernating the computer"
                                         : "Putting the computer into hybrid sleep";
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
                Record("Shutdown failed: logind refused: " + why);
            }
            Finish();
        },
        &error);
    if (!sent) {
        Record("Shutdown failed: " + error);
        Finish();
    }
}

void ShutdownActions::Finish() {
    m_stage = Stage::Idle;
    m_programPid = -1;
    m_commandPid = -1;
    if (!m_countdownRunning) {
        m_inhibitor.Release();
    }
}

std::optional<ShutdownActions::Clock::time_point> ShutdownActions::NextWakeup() const {
    std::optional<Clock::time_point> next = m_bus.Deadline();
    if (m_stage == Stage::Program && (!next || m_programDeadline < *next)) {
        next = m_programDeadline;
    }
    return next;
}

void ShutdownActions::Process(Clock::time_point now) {
    m_bus.Process();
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
            Record("Shutdown failed: the shutdown command ended with " + ExitText(status));
        }
        Finish();
    } else if (pid == m_lateProgram) {
        Log(m_plan.program + " ended after the wait: " + ExitText(status));
        m_lateProgram = -1;
    }
}
