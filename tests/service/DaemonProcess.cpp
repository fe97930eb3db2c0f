/*
 * Forks and execs the daemon with an adjusted environment, and lets a test follow it through its
 * pid and two output files. The bus, variables, account and passed socket are only stored by their
 * setters and take effect in Start, so they must be set before it. m_pid holds a single child:
 * Start sets it, Signal needs it positive, and Wait puts it back to -1, so a Wait belongs between
 * two Starts. Each start empties the output files, so read them before the next one.
 */
#include "tests/service/DaemonProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "service/requests/ControlChannel.h"
#include "tests/support/TempDir.h"

DaemonProcess::DaemonProcess(std::string home, std::string runtime, std::string outputDir)
    : m_home(std::move(home)), m_runtime(std::move(runtime)), m_outputDir(std::move(outputDir)) {}

DaemonProcess::~DaemonProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void DaemonProcess::UsePrivateBus(const std::string& address, bool dryRun) {
    m_dryRun = dryRun;
    m_systemBus = address;
}

void DaemonProcess::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {PYLONWATCHD_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // Only the first argument is looked at: starts led by 'ctl' or '--seal-port' go without
    // --dry-run, while an empty list or one led by anything else gets it at the end.
    if (m_dryRun && (args.empty() || (args.front() != "ctl" && args.front() != "--seal-port"))) {
        argv.push_back("--dry-run");
    }
    const std::string out = m_outputDir + "/stdout.txt";
    const std::string err = m_outputDir + "/stderr.txt";
    m_pid = ::fork();
    if (m_pid == 0) {
        ::setenv("PYLONWATCH_HOME", m_home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
        // Never the configuration file of the account running the tests.
        ::setenv("XDG_CONFIG_HOME", (m_outputDir + "/config").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemBus.c_str(), 1);
        // putenv keeps the pointer, not a copy; the strings live in m_environment until execv.
        // Coming after the setenv calls above, an entry here can replace one of those variables.
        for (std::string& assignment : m_environment) {
            ::putenv(assignment.data());
        }
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (m_passedFd >= 0) {
            // dup2 onto itself would keep close-on-exec: move it first.
            const int moved = ::fcntl(m_passedFd, F_DUPFD, 10);
            ::dup2(moved, 3);
            ::setenv("LISTEN_FDS", "1", 1);
            ::setenv("LISTEN_PID", std::to_string(::getpid()).c_str(), 1);
        }
        // Groups go first, then gid, then uid: once setuid has given up root, the other two would
        // fail. Exit code 126 marks this step, 127 a failed execv.
        if (m_account && (::setgroups(m_account->groups.size(), m_account->groups.data()) != 0 ||
                          ::setgid(m_account->gid) != 0 || ::setuid(m_account->uid) != 0)) {
            ::_exit(126);
        }
        std::vector<char*> raw;
        for (std::string& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
}

bool DaemonProcess::StderrHas(const std::string& text, std::chrono::milliseconds patience) const {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The text is looked for before the clock is, so even a patience of zero gets one look.
    while (Stderr().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void DaemonProcess::Signal(int signal) const {
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
}

int DaemonProcess::Wait(std::chrono::milliseconds limit) {
    if (m_pid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped and its pid may be reused, so Signal and the destructor must not touch
    // it again.
    m_pid = -1;
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    // An end by SIGTERM, signal 15, gives 143.
    return 128 + WTERMSIG(status);
}

int DaemonProcess::Run(const std::vector<std::string>& args) {
    Start(args);
    return Wait();
}

std::string DaemonProcess::Stderr() const {
    return pwtest::ReadText(m_outputDir + "/stderr.txt");
}
std::string DaemonProcess::Stdout() const {
    return pwtest::ReadText(m_outputDir + "/stdout.txt");
}

std::string DaemonProcess::ControlPath() const {
    return ControlSocketPath(m_runtime + "/pylonwatch");
}
