/*
 * Runs a real upsmon against a test upsd and reports when its shutdown command ran. The
 * constructor writes the configuration into a new folder under /tmp, Start launches the child from
 * it, and the child's shutdown command leaves a time stamp there. ShutdownAt, WaitForShutdown and
 * Log learn about the child only through files in that folder. The destructor therefore stops the
 * child before it deletes the folder.
 */
#include "tests/service/UpsmonLab.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/service/ChildProcess.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;
constexpr const char* kUpsmon = "/lib/nut/upsmon";

}  // namespace

UpsmonLab::UpsmonLab(const UpsdLab& lab, const std::string& ups, Role role, const std::string& user,
                     const std::string& password, Times times)
    : m_lab(lab), m_ups(ups) {
    // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/pw-upsmon-XXXXXX";
    m_dir = ::mkdtemp(pattern);
    const std::string conf = m_dir + "/upsmon.conf";
    // The one monitored UPS has power value 1 and MINSUPPLIES is 1, so losing this UPS alone is
    // enough for upsmon to shut down.
    std::ofstream(conf) << "MONITOR " << ups << "@" << lab.address() << ":" << lab.port() << " 1 "
                        << user << " \"" << password << "\" "
                        << (role == Role::Primary ? "primary" : "secondary") << "\n"
                        << "MINSUPPLIES 1\n"
                        << "SHUTDOWNCMD \"/bin/sh -c 'date +%s.%N > " << m_dir << "/shutdown'\"\n"
                        << "POLLFREQ " << times.pollFreq << "\nPOLLFREQALERT " << times.pollFreq
                        << "\nHOSTSYNC " << times.hostSync << "\nDEADTIME " << times.deadTime
                        << "\nFINALDELAY " << times.finalDelay << "\nPOWERDOWNFLAG " << m_dir
                        << "/killpower\nRUN_AS_USER root\n";
    ::chmod(conf.c_str(), 0600);
}

UpsmonLab::~UpsmonLab() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

bool UpsmonLab::Available() {
    // Root is needed because Start mounts a tmpfs over /run/nut.
    return ::access(kUpsmon, X_OK) == 0 && ::access("/usr/bin/unshare", X_OK) == 0 &&
           ::geteuid() == 0;
}

bool UpsmonLab::Start() {
    // A private /run/nut: the pid file of this upsmon is no other's.
    const std::string script =
        "mount -t tmpfs -o mode=0770 pw-upsmon /run/nut && exec " + std::string(kUpsmon) + " -F -p";
    // unshare executes the shell and the shell executes upsmon, without a fork between them, so
    // m_pid is upsmon's own pid and Stop signals the right process.
    m_pid = SpawnWithOutput(
        {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script},
        {{"NUT_CONFPATH", m_dir}, {"NUT_STATEPATH", m_dir}, {"NUT_ALTPIDPATH", m_dir}},
        m_dir + "/upsmon.log");
    if (m_pid <= 0) {
        return false;
    }
    // Up when upsd counts its login.
    const int before = m_lab.NumLogins(m_ups);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        // A child that ended early is reaped here; m_pid goes back to -1 so that Stop cannot
        // signal a pid the kernel has since reused.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (m_lab.NumLogins(m_ups) > before) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    // On a timeout m_pid stays set, so Stop or the destructor still ends the child.
    return false;
}

void UpsmonLab::Stop() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // Up to 300 waits of 10 ms give upsmon 3 seconds to end after SIGTERM.
        for (int i = 0; i < 300 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // If the loop already reaped the child, waitpid gives -1 here and not 0, so SIGKILL goes
        // only to one that is still running.
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }
}

std::optional<double> UpsmonLab::ShutdownAt() const {
    std::ifstream in(m_dir + "/shutdown");
    double at = 0;
    // A missing file and one the shell has created but date has not yet filled both fail to parse,
    // and count as no shutdown so far.
    if (in >> at) {
        return at;
    }
    return std::nullopt;
}

bool UpsmonLab::WaitForShutdown(std::chrono::milliseconds patience) const {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!ShutdownAt()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string UpsmonLab::Log() const {
    std::ifstream in(m_dir + "/upsmon.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
