/*
 * Runs a private upsd with dummy-ups drivers from a temporary directory and talks to it over TCP
 * as a client would. The constructor only writes the configuration; Start then launches the
 * drivers, upsd after them, and waits until each UPS has a usable status. From then on a test
 * changes a UPS by rewriting its .dev file, and the change is confirmed by asking upsd, not by
 * trusting the write. Requests go through Exchange, one short connection at a time. The destructor
 * ends the processes before it removes the directory they use.
 */
#include "tests/service/UpsdLab.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/service/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kUpsd = "/lib/nut/upsd";
constexpr const char* kDriver = "/lib/nut/dummy-ups";

// Binds to port 0, which makes the kernel pick an unused port, and reads back which one it was.
// The socket is closed again so that upsd can bind there.
std::uint16_t FreePort(const std::string& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    ::close(fd);
    return ntohs(at.sin_port);
}

// Ends a child and reaps it. SIGCONT goes first because a process halted by SIGSTOP would not act
// on SIGTERM. A pid of 0 or below means nothing runs, so a second call does nothing.
void Stop(pid_t& pid, int signal = SIGTERM) {
    if (pid > 0) {
        ::kill(pid, SIGCONT);
        ::kill(pid, signal);
        // A driver or upsd that does not end within a few seconds is killed.
        for (int i = 0; i < 300 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // Zero means still running after 300 waits of 10 ms, about 3 s. If the loop has already
        // reaped the child, waitpid returns -1 here and no SIGKILL is sent.
        if (::waitpid(pid, nullptr, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        // Marks the child as gone through the caller's reference, so its number, which the system
        // may reuse, is not signalled later.
        pid = -1;
    }
}

// The daemons are started with "-u nobody", so files made by root must belong to that user.
// Without root the files stay with the current user.
void ChownToNobody(const std::string& path) {
    if (::geteuid() == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            int ignored = ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid);
            (void)ignored;
        }
    }
}

}  // namespace

// Starts no process. The map goes from UPS name to the first text of its .dev file.
UpsdLab::UpsdLab(std::map<std::string, std::string> upses, std::string address,
                 std::uint16_t port, int maxAge)
    : m_address(std::move(address)), m_upses(std::move(upses)) {
    char pattern[] = "/tmp/pw-upsd-XXXXXX";
    // mkdtemp writes the chosen name into the array, so it cannot be a constant, and makes the
    // directory for its owner alone; the chmod after it lets other accounts enter.
    m_dir = ::mkdtemp(pattern);
    ::chmod(m_dir.c_str(), 0755);
    ChownToNobody(m_dir);
    // A given port is used as it is; 0 asks for a free one.
    m_port = port != 0 ? port : FreePort(m_address);
    std::ofstream conf(m_dir + "/ups.conf");
    for (const auto& [name, text] : m_upses) {
        // The section name is also the name of the .dev file, which ties this entry to WriteDev.
        conf << "[" << name << "]\n\tdriver = dummy-ups\n\tport = " << name
             << ".dev\n\tpollinterval = 1\n";
        WriteDev(name, text);
    }
    std::ofstream(m_dir + "/upsd.conf")
        << "LISTEN " << m_address << " " << m_port << "\nMAXAGE " << maxAge << "\n";
    const std::string users = m_dir + "/upsd.users";
    // One account for each set of rights: admin may set FSD and run every command, the others log
    // in as primary or secondary, and the two turn-off accounts may also set variables and run the
    // two shutdown commands.
    std::ofstream(users) << "[admin]\n\tpassword = " << kAdminPassword
                         << "\n\tactions = SET FSD\n\tinstcmds = ALL\n[" << kMonitorUser
                         << "]\n\tpassword = \"" << kMonitorPassword << "\"\n\tupsmon secondary\n"
                         << "[" << kPrimaryUser << "]\n\tpassword = \"" << kPrimaryPassword
                         << "\"\n\tupsmon primary\n"
                         << "[" << kTurnOffUser << "]\n\tpassword = \"" << kTurnOffPassword
                         << "\"\n\tupsmon primary\n\tactions = SET\n"
                         << "\tinstcmds = shutdown.return\n\tinstcmds = shutdown.stop\n"
                         << "[" << kSecondaryTurnOffUser << "]\n\tpassword = \""
                         << kSecondaryTurnOffPassword << "\"\n\tupsmon secondary\n"
                         << "\tactions = SET\n\tinstcmds = shutdown.return\n"
                         << "\tinstcmds = shutdown.stop\n";
    ::chmod(users.c_str(), 0600);
    for (const char* name : {"ups.conf", "upsd.conf", "upsd.users"}) {
        ChownToNobody(m_dir + "/" + name);
    }
}

UpsdLab::~UpsdLab() {
    StopUpsd();
    for (auto& [name, pid] : m_drivers) {
        Stop(pid);
    }
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

bool UpsdLab::Available() {
    return ::access(kUpsd, X_OK) == 0 && ::access(kDriver, X_OK) == 0;
}

// The three variables point configuration, state and pid files at the lab's directory, apart from
// any NUT installed on the machine. Each log name gives its own file there.
pid_t UpsdLab::Spawn(const std::vector<std::string>& argv, const std::string& logName) {
    return SpawnWithOutput(
        argv, {{"NUT_CONFPATH", m_dir}, {"NUT_STATEPATH", m_dir}, {"NUT_ALTPIDPATH", m_dir}},
        m_dir + "/" + logName + ".log");
}

void UpsdLab::WriteDev(const std::string& ups, const std::string& text) {
    // Written aside and renamed: the driver never reads half a file. It sees a
    // change by the file's time in whole seconds, so each version gets a
    // later second than the one before.
    const std::string path = m_dir + "/" + ups + ".dev";
    // The temporary stream closes at the end of this statement. The text must be on file before
    // the time is set below, as a later write would change that time again.
    std::ofstream(path + ".new") << text;
    ChownToNobody(path + ".new");
    long& last = m_devTimes[ups];
    // Three writes within second 100 get the times 100, 101 and 102, so the file's time may run
    // ahead of the clock.
    last = std::max<long>(std::time(nullptr), last + 1);
    const timespec times[2] = {{last, 0}, {last, 0}};
    ::utimensat(AT_FDCWD, (path + ".new").c_str(), times, 0);
    // The rename keeps the owner and the time set on the new file.
    fs::rename(path + ".new", path);
}

// The driver counts as ready once its socket exists, so a socket left by an earlier run is removed
// first. The stored pid is overwritten: stop a running driver before starting it again.
bool UpsdLab::StartDriver(const std::string& ups) {
    const std::string socket = m_dir + "/dummy-ups-" + ups;
    std::error_code ignored;
    fs::remove(socket, ignored);
    m_drivers[ups] = Spawn({kDriver, "-a", ups, "-F", "-u", "nobody"}, "driver-" + ups);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(socket)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void UpsdLab::StopDriver(const std::string& ups) {
    Stop(m_drivers[ups]);
}

void UpsdLab::SignalDriver(const std::string& ups, int signal) {
    ::kill(m_drivers[ups], signal);
}

bool UpsdLab::StartUpsd() {
    std::vector<std::string> argv = {kUpsd, "-F", "-u", "nobody"};
    if (!m_upsdAccount.empty()) {
        const passwd* account = ::getpwnam(m_upsdAccount.c_str());
        if (account == nullptr) {
            return false;
        }
        // Put in front, so setpriv takes on the account's ids, drops the extra groups and then
        // runs upsd with the arguments that follow.
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(account->pw_uid),
                                   "--regid=" + std::to_string(account->pw_gid), "--clear-groups"});
    }
    m_upsd = Spawn(argv, "upsd");
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Any answer to VER shows that upsd is listening; while it is not, the connection fails and
    // the list is empty.
    while (Exchange({"VER"}).empty()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

void UpsdLab::StopUpsd() {
    Stop(m_upsd);
}

// On failure it returns at once, and what already runs is left to the destructor.
bool UpsdLab::Start() {
    for (const auto& [name, text] : m_upses) {
        if (!StartDriver(name)) {
            return false;
        }
    }
    if (!StartUpsd()) {
        return false;
    }
    for (const auto& [name, text] : m_upses) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const std::string status = Get(name, "ups.status");
            // An empty text is no reply, ERR is a refusal and WAIT means the driver has no data
            // yet; all three mean asking again. Each UPS has its own 10 s.
            if (!status.empty() && status.rfind("ERR", 0) != 0 && status != "WAIT") {
                break;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    return true;
}

// Replaces the whole file, so lines from before that should stay must be passed again. Returns
// true once upsd serves the new status.
bool UpsdLab::SetStatus(const std::string& ups, const std::string& status,
                        const std::string& moreLines) {
    WriteDev(ups, "ups.status: " + status + "\n" + moreLines);
    // upsd puts FSD in front of the driver's words once a primary set it (a
    // upsmon primary may do that the moment it reads a low battery), so the
    // status is there when each word written is.
    std::vector<std::string> written;
    std::istringstream words(status);
    for (std::string word; words >> word;) {
        written.push_back(word);
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        std::istringstream seen(Get(ups, "ups.status"));
        std::vector<std::string> now;
        for (std::string word; seen >> word;) {
            now.push_back(word);
        }
        // After writing "OB LB", "FSD OB LB" is accepted, while "OL" left from before is not.
        // Order and repeats do not matter. An empty reply passes this test and is turned down by
        // the next one.
        const bool extraOnlyFsd = std::all_of(now.begin(), now.end(), [&](const std::string& w) {
            return w == "FSD" || std::find(written.begin(), written.end(), w) != written.end();
        });
        const bool allThere =
            std::all_of(written.begin(), written.end(), [&](const std::string& w) {
                return std::find(now.begin(), now.end(), w) != now.end();
            });
        if (allThere && extraOnlyFsd) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
}

// Sends all requests at once and collects one line for each, so a request with a longer answer
// does not fit here. The result is shorter than the requests, or empty, if the connection fails,
// closes or stays silent for 2 s; callers check its size.
std::vector<std::string> UpsdLab::Exchange(const std::vector<std::string>& requests) const {
    std::vector<std::string> replies;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    ::inet_pton(AF_INET, m_address.c_str(), &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::string text;
        for (const std::string& r : requests) {
            text += r + "\n";
        }
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string got;
        char c = 0;
        while (replies.size() < requests.size() && ::recv(fd, &c, 1, 0) == 1) {
            if (c == '\n') {
                replies.push_back(got);
                got.clear();
            } else {
                got += c;
            }
        }
        ::send(fd, "LOGOUT\n", 7, MSG_NOSIGNAL);
    }
    ::close(fd);
    return replies;
}

// The reply VAR ups1 battery.charge "73" gives 73. An ERR line comes back whole, so a caller can
// tell it from a value, and no reply gives an empty text.
std::string UpsdLab::Get(const std::string& ups, const std::string& var) const {
    const std::vector<std::string> replies = Exchange({"GET VAR " + ups + " " + var});
    if (replies.empty()) {
        return "";
    }
    const std::string& line = replies[0];
    if (line.rfind("ERR", 0) == 0) {
        return line;
    }
    const std::size_t open = line.find('"');
    const std::size_t close = line.rfind('"');
    // Cuts from the first quote to the last; a line without such a pair is returned unchanged.
    return open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1)
                                                      : line;
}

bool UpsdLab::WaitFor(const std::string& ups, const std::string& var, const std::string& value,
                      std::chrono::milliseconds patience) const {
    const auto end = std::chrono::steady_clock::now() + patience;
    while (Get(ups, var) != value) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The three requests must share one connection, since the login holds only there. Only the third
// reply tells whether FSD was set.
bool UpsdLab::ForcedShutdown(const std::string& ups) const {
    const std::vector<std::string> replies = Exchange(
        {"USERNAME admin", std::string("PASSWORD ") + kAdminPassword, "FSD " + ups});
    return replies.size() == 3 && replies[2] == "OK FSD-SET";
}

// For "NUMLOGINS ups1 2" the text after the last space gives 2. A missing or refused answer gives
// -1, distinct from 0 logins.
int UpsdLab::NumLogins(const std::string& ups) const {
    const std::vector<std::string> replies = Exchange({"GET NUMLOGINS " + ups});
    if (replies.empty() || replies[0].rfind("NUMLOGINS ", 0) != 0) {
        return -1;
    }
    return std::atoi(replies[0].substr(replies[0].rfind(' ') + 1).c_str());
}

std::string UpsdLab::target(const std::string& ups) const {
    return (ups.empty() ? "" : ups + "@") + m_address + ":" + std::to_string(m_port);
}
