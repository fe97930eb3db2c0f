// Two people's real status windows in front of one system service: each
// window runs as an account of its own (a child that drops to it), with a
// session bus of its own where python3-dbusmock's notification service
// records what the window notifies; the service runs as `pylonwatch` with
// --dry-run and a system bus where nothing listens. A third account holds
// the status port 13995 before either window starts. Both windows must show
// the AC failure and the shutdown warning with its time left, and the third
// account blinds neither. Runs in a network namespace of its own (the port
// lock) and needs root; skipped otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/ServiceCodes.h"
#include "service/requests/ControlChannel.h"
#include "tests/service/DaemonProcess.h"
#include "tests/support/AccountSocket.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Deadlines against hangs only; nothing here measures speed.
constexpr auto kPatience = 30s;

using pwtest::ReadText;

// One process of the test's, started as an account through setpriv, its
// output in a file; ended (TERM, then KILL) when the object goes.
class AccountProcess {
public:
    AccountProcess(uid_t uid, gid_t gid, const std::vector<std::string>& command,
                   const std::vector<std::string>& env, const fs::path& output) {
        std::vector<std::string> args = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                         "--regid=" + std::to_string(gid), "--clear-groups", "--"};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment = env;
        std::vector<char*> envp;
        for (std::string& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                           O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~AccountProcess() {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    AccountProcess(const AccountProcess&) = delete;
    AccountProcess& operator=(const AccountProcess&) = delete;
    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }

private:
    pid_t m_pid = -1;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// A person at the machine: an account's own folders, its session bus with
// the mock notification service, and its status window.
class Desk {
public:
    Desk(const fs::path& base, const char* name, AccountSocket::Ids ids)
        : m_uid(ids.uid), m_gid(ids.gid), m_dir(base / name) {
        for (const fs::path& dir : {m_dir, m_dir / "home", m_dir / "run"}) {
            fs::create_directories(dir);
            ::chown(dir.c_str(), m_uid, m_gid);
            ::chmod(dir.c_str(), 0700);
        }
        std::ofstream(m_dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (m_dir / "run/bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n";
    }

    std::vector<std::string> Env() const {
        return {"HOME=" + (m_dir / "home").string(),
                "XDG_RUNTIME_DIR=" + (m_dir / "run").string(),
                "PYLONWATCH_HOME=" + (m_dir / "home").string(),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (m_dir / "run/bus").string(),
                "QT_QPA_PLATFORM=offscreen",
                "PATH=/usr/bin:/bin",
                "LANG=C.UTF-8"};
    }

    // The bus, then the notification service on it once the bus listens.
    bool StartSession() {
        m_bus = std::make_unique<AccountProcess>(
            m_uid, m_gid,
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--nofork",
                                     "--config-file=" + (m_dir / "bus.conf").string()},
            Env(), m_dir / "bus.out");
        if (!WaitUntil([&] { return fs::exists(m_dir / "run/bus"); })) {
            return false;
        }
        m_mock = std::make_unique<AccountProcess>(
            m_uid, m_gid,
            std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                     "notification_daemon", "-l",
                                     (m_dir / "run/notify.log").string()},
            Env(), m_dir / "mock.out");
        return WaitUntil([&] { return fs::exists(m_dir / "run/notify.log"); }) && WaitUntil([&] {
                   // The name is owned once the mock answers a call.
                   const std::string probe = (m_dir / "probe.out").string();
                   AccountProcess call(
                       m_uid, m_gid,
                       {"/usr/bin/dbus-send", "--session", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.freedesktop.Notifications.GetServerInformation"},
                       Env(), probe);
                   WaitUntil([&] { return !call.Running(); }, 5s);
                   return ReadText(probe).find("method return") != std::string::npos;
               });
    }

    void StartWindow() {
        m_window = std::make_unique<AccountProcess>(
            m_uid, m_gid, std::vector<std::string>{PW_PYLONWATCH_BIN}, Env(), m_dir / "window.out");
    }

    // What the notification service was asked to show.
    std::string Notified() const { return ReadText(m_dir / "run/notify.log"); }
    std::string WindowOutput() const { return ReadText(m_dir / "window.out"); }
    std::string SessionOutput() const {
        return "bus: " + ReadText(m_dir / "bus.out") + "\nmock: " + ReadText(m_dir / "mock.out") +
               "\nprobe: " + ReadText(m_dir / "probe.out");
    }
    bool WindowRunning() const { return m_window && m_window->Running(); }

private:
    uid_t m_uid;
    gid_t m_gid;
    fs::path m_dir;
    // Ended in reverse: the window before its bus.
    std::unique_ptr<AccountProcess> m_bus;
    std::unique_ptr<AccountProcess> m_mock;
    std::unique_ptr<AccountProcess> m_window;
};

TEST(TwoAccounts, BothWindowsShowTheSystemServicesStateAndAThirdAccountBlindsNeither) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "windows and a service of other accounts need root";
    }
    const std::optional<AccountSocket::Ids> service = AccountSocket::ServiceAccount();
    ASSERT_TRUE(service) << "the account pylonwatch cannot be made";
    for (const char* tool : {"/usr/bin/setpriv", "/usr/bin/dbus-daemon", "/usr/bin/dbus-send"}) {
        if (::access(tool, X_OK) != 0) {
            GTEST_SKIP() << tool << " is missing";
        }
    }

    pwtest::TempDir base;
    ::chmod(base.str().c_str(), 0755);
    // The system service's folders, as systemd makes them for its account.
    const fs::path state = base.path() / "state", runtime = base.path() / "run",
                   config = base.path() / "etc";
    for (const fs::path& dir : {state, runtime, config}) {
        fs::create_directory(dir);
    }
    for (const fs::path& dir : {state, runtime}) {
        ::chown(dir.c_str(), service->uid, service->gid);
    }
    ::chmod(state.c_str(), 0755);
    ::chmod(runtime.c_str(), 0750);
    const fs::path scenario = base.path() / "steps.scenario";
    std::ofstream(scenario) << "# steps come from control commands\n";
    ::chmod(scenario.c_str(), 0644);
    fs::create_directory(base.path() / "daemon");
    DaemonProcess daemon((base.path() / "daemon").string(), (base.path() / "daemon").string(),
                         (base.path() / "daemon").string());
    daemon.UseSystemDirectories(state.string(), runtime.string(), config.string());
    daemon.RunAs(service->uid, service->gid);
    daemon.Start({"--system", "--scenario", scenario.string()});
    ASSERT_TRUE(daemon.StderrHas("listening on 127.0.0.1:13012", kPatience)) << daemon.Stderr();

    // Someone else has the status port first, on IPv4.
    AccountSocket third(4303, 4303, AccountSocket::Kind::Udp, STATUS_PORT);
    ASSERT_TRUE(third.IsOpen());

    // Two people with accounts of their own (a session bus wants a name).
    const std::optional<AccountSocket::Ids> aliceIds = AccountSocket::SystemAccount("pwtest-alice");
    const std::optional<AccountSocket::Ids> bobIds = AccountSocket::SystemAccount("pwtest-bob");
    ASSERT_TRUE(aliceIds && bobIds) << "the test's accounts cannot be made";
    Desk alice(base.path(), "alice", *aliceIds);
    Desk bob(base.path(), "bob", *bobIds);
    for (Desk* desk : {&alice, &bob}) {
        ASSERT_TRUE(desk->StartSession()) << desk->SessionOutput();
        desk->StartWindow();
    }
    // Both windows announced themselves from ports of their own.
    ASSERT_TRUE(WaitUntil([&] {
        return alice.WindowOutput().find("announced to the service") != std::string::npos &&
               bob.WindowOutput().find("announced to the service") != std::string::npos;
    })) << alice.WindowOutput()
        << bob.WindowOutput();
    std::this_thread::sleep_for(2s);  // the windows have painted and found their buses

    std::string answer, error;
    const std::string control = (runtime / "pylonwatchd.ctl").string();
    for (const char* command : {"ac-failure", "countdown 300", "shutdown-warning"}) {
        ASSERT_TRUE(SendControlCommand(control, command, answer, error))
            << command << ": " << error;
    }
    for (Desk* desk : {&alice, &bob}) {
        EXPECT_TRUE(WaitUntil([&] {
            const std::string notified = desk->Notified();
            // The warning's time is the service's countdown as the window
            // got it: 300 s, "in 5 min".
            return notified.find("AC Failure") != std::string::npos &&
                   notified.find("The computer powers off at ") != std::string::npos &&
                   notified.find("(in 5 min)") != std::string::npos;
        })) << "notified:\n"
            << desk->Notified() << "\nwindow:\n"
            << desk->WindowOutput() << "\nservice:\n"
            << daemon.Stderr();
        EXPECT_TRUE(desk->WindowRunning());
    }
}

}  // namespace
