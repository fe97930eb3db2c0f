// The pylonwatch program as a process: the switches, the single copy and
// restoring it, and ending on the service's close request; plus the restore
// endpoint in this process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/InstanceEndpoint.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "tests/desktop/PrivateSessionBus.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// How a run is started: in a session of its own, with its stderr in a file.
struct SpawnOptions {
    bool ownSession = false;
    std::string stderrPath;
};

// One run of the real program with an environment of its own.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const SpawnOptions& options = {}) {
        std::vector<char*> argv{const_cast<char*>(PW_PYLONWATCH_BIN)};
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_t actions;
        ::posix_spawnattr_init(&attributes);
        ::posix_spawn_file_actions_init(&actions);
        if (options.ownSession) {
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        }
        if (!options.stderrPath.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (::posix_spawn(&m_pid, PW_PYLONWATCH_BIN, &actions, &attributes, argv.data(),
                          envp.data()) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    pid_t Pid() const { return m_pid; }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0; }
    // The exit code once the program has ended, waiting at most patience.
    std::optional<int> WaitExit(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!m_status) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }
    bool Running() { return !WaitExit(0ms); }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// An X server of the test's own (Xvfb on a free display, no TCP), for the
// paths that only X11 opens.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        const std::string displayFd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", displayFd.c_str(), "-nolisten", "tcp",
                              "-screen", "0", "640x480x24", nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv),
                           environ) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        char number[32] = {};
        std::size_t got = 0;
        // Xvfb writes the display's number once it listens; an end of file
        // means it did not start.
        while (m_pid > 0 && got < sizeof number - 1) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0 || std::memchr(number, '\n', got + n) != nullptr) {
                got += n > 0 ? n : 0;
                break;
            }
            got += n;
        }
        ::close(fds[0]);
        if (got > 0 && number[0] >= '0' && number[0] <= '9') {
            m_display = ":" + std::to_string(std::atoi(number));
        }
    }
    ~XServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // ":N", or empty when the server did not start.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// The live processes in the session or process group led by leader, or whose
// environment holds marker: what a run left behind. Each is named by
// "pid command".
std::vector<std::string> ProcessesLeftBy(pid_t leader, const std::string& marker) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream statFile(entry.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        const std::size_t open = stat.find('(');
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;  // ended meanwhile
        }
        // After the command: state, parent, process group, session.
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long parent = 0, group = 0, session = 0;
        rest >> state >> parent >> group >> session;
        std::ifstream environFile(entry.path() / "environ");
        const std::string environment((std::istreambuf_iterator<char>(environFile)), {});
        if (group == leader || session == leader ||
            environment.find(marker) != std::string::npos) {
            left.push_back(name + " " + stat.substr(open + 1, close - open - 1));
        }
    }
    return left;
}

class ProgramTest : public ::testing::Test {
protected:
    // The program's environment: temporary home and runtime directories; a
    // display only when asked for (the offscreen platform).
    std::vector<std::string> Env(bool display) const {
        std::vector<std::string> env{"XDG_RUNTIME_DIR=" + m_runtime.str(),
                                     "PYLONWATCH_HOME=" + m_home.str(),
                                     "HOME=" + m_home.str(), "PATH=/usr/bin:/bin"};
        if (display) {
            env.push_back("QT_QPA_PLATFORM=offscreen");
        }
        return env;
    }
    std::filesystem::path Endpoint() const {
        return m_runtime.path() / "pylonwatch" / "Pylonwatch.window";
    }
    // Starts a first copy and waits until it answers on its endpoint.
    // env: the program's whole environment; empty: Env(true).
    std::unique_ptr<Program> StartFirstCopy(const std::vector<std::string>& env = {}) {
        auto first = std::make_unique<Program>(std::vector<std::string>{},
                                               env.empty() ? Env(true) : env);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!std::filesystem::exists(Endpoint()) &&
               std::chrono::steady_clock::now() < deadline && first->Running()) {
            std::this_thread::sleep_for(20ms);
        }
        return first;
    }

    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
};

TEST_F(ProgramTest, QuitSwitchAloneSleepsWithoutDisplayOrMutex) {
    // Taken before the program exists, so its 4.5 s count starts later: a
    // slow test can only shorten the part of the wait it watches.
    const auto launched = std::chrono::steady_clock::now();
    Program quit({"-q"}, Env(false));
    ASSERT_TRUE(quit.Started());
    std::this_thread::sleep_for(500ms);
    // It holds no single-instance mutex while it waits.
    EXPECT_NE(NamedMutex::Acquire(kInstanceMutexName), nullptr);
    const auto watched = std::chrono::duration_cast<std::chrono::milliseconds>(
        launched + 4s - std::chrono::steady_clock::now());
    EXPECT_FALSE(quit.WaitExit(std::max(watched, 0ms)).has_value())
        << "ended before its 4.5 s wait";
    EXPECT_EQ(quit.WaitExit(20s), 0);
}

TEST_F(ProgramTest, QuitSwitchClosesTheRunningCopy) {
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    auto first = StartFirstCopy();
    ASSERT_TRUE(first->Running());
    ASSERT_TRUE(std::filesystem::exists(Endpoint()));
    Program quit({"-q"}, Env(false));
    // The copy ends at its next poll, while the switch still waits.
    EXPECT_EQ(first->WaitExit(20s), 0);
    EXPECT_TRUE(quit.Running());
    EXPECT_EQ(quit.WaitExit(20s), 0);
}

TEST_F(ProgramTest, CloseSwitchSetsTheServiceEvent) {
    auto event = NamedEvent::Create(kServiceCloseEventName);
    ASSERT_TRUE(event);
    Program close({"-c"}, Env(false));
    EXPECT_EQ(close.WaitExit(20s), 0);
    EXPECT_TRUE(event->IsSet());
}

TEST_F(ProgramTest, WithoutASessionBusTheWindowStartsNoBusAndSaysSoOnce) {
    // An X session without a desktop: a display, no session bus address and
    // no $XDG_RUNTIME_DIR/bus. libdbus would start a bus through X11 there.
    XServer x;
    if (x.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    const std::string marker = "PW_TEST_RUN=no-bus-" + std::to_string(::getpid());
    std::vector<std::string> env = Env(false);
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display(), marker,
                           "PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1"});
    const std::string errors = m_home.str() + "/stderr";
    Program window({}, env, SpawnOptions{true, errors});
    ASSERT_TRUE(window.Started());
    ASSERT_EQ(window.WaitExit(60s), 0);

    const std::vector<std::string> left = ProcessesLeftBy(window.Pid(), marker);
    for (const std::string& process : left) {
        ::kill(std::stoi(process), SIGKILL);
    }
    EXPECT_TRUE(left.empty()) << "left behind: " << ::testing::PrintToString(left);

    std::ifstream errorFile(errors);
    const std::string said((std::istreambuf_iterator<char>(errorFile)), {});
    std::size_t count = 0;
    for (std::size_t at = said.find("no session bus"); at != std::string::npos;
         at = said.find("no session bus", at + 1)) {
        ++count;
    }
    EXPECT_EQ(count, 1u) << said;
}

// The windows on display as xwininfo lists them: id, name, (instance class)
// and geometry, one a line; empty when it cannot say.
std::string WindowTreeOf(const std::string& display) {
    const std::string command = "xwininfo -display " + display + " -root -tree 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    ::pclose(pipe);
    return out;
}

TEST_F(ProgramTest, UnderX11TheWindowNamesItsDesktopFileAsItsInstance) {
    // Docks tie a window to its menu entry by StartupWMClass, which is the
    // desktop file's id; under Wayland the app id is that id too.
    if (std::system("command -v xwininfo >/dev/null") != 0) {
        GTEST_SKIP() << "xwininfo is missing (package x11-utils)";
    }
    XServer x;
    if (x.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    std::vector<std::string> env = Env(false);
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display()});
    Program window({}, env);
    ASSERT_TRUE(window.Started());
    const std::string wanted = "\"Pylonwatch\": (\"org.pylonwatch.Pylonwatch\" \"Pylonwatch\")";
    std::string tree;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (tree.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           window.Running()) {
        std::this_thread::sleep_for(100ms);
        tree = WindowTreeOf(x.Display());
    }
    ::kill(window.Pid(), SIGTERM);
    window.WaitExit(20s);
    EXPECT_NE(tree.find(wanted), std::string::npos) << tree;
}

// A Wayland compositor of the test's own: weston with its headless back end,
// its socket in runtimeDir.
class WaylandServer {
public:
    explicit WaylandServer(const std::filesystem::path& runtimeDir) {
        const std::string runtime = "XDG_RUNTIME_DIR=" + runtimeDir.string();
        const char* argv[] = {"weston", "--backend=headless-backend.so", "--socket=pw-test-wayland",
                              "--idle-time=0", nullptr};
        const char* envp[] = {runtime.c_str(), "PATH=/usr/bin:/bin", nullptr};
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&m_pid, "weston", &actions, nullptr, const_cast<char**>(argv),
                           const_cast<char**>(envp)) != 0) {
            m_pid = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(runtimeDir / "pw-test-wayland")) {
                m_display = "pw-test-wayland";
                break;
            }
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;  // it ended: no compositor here
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~WaylandServer() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // The display's name, or empty when the compositor did not start.
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

TEST_F(ProgramTest, UnderWaylandTheAppIdIsTheDesktopFileId) {
    if (std::system("command -v weston >/dev/null") != 0) {
        GTEST_SKIP() << "weston is missing (package weston)";
    }
    WaylandServer compositor(m_runtime.path());
    if (compositor.Display().empty()) {
        GTEST_SKIP() << "weston did not start";
    }
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    std::vector<std::string> env = Env(false);
    // The client's side of the protocol on stderr: what the window tells
    // the compositor, its app id included.
    env.insert(env.end(), {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + compositor.Display(),
                           "WAYLAND_DEBUG=client", "PYLONWATCH_EXIT_AFTER_FIRST_PAINT=1"});
    const std::string errors = m_home.str() + "/stderr";
    Program window({}, env, SpawnOptions{false, errors});
    ASSERT_TRUE(window.Started());
    const std::optional<int> status = window.WaitExit(60s);
    std::ifstream errorFile(errors);
    const std::string said((std::istreambuf_iterator<char>(errorFile)), {});
    if (said.find("Could not find the Qt platform plugin \"wayland\"") != std::string::npos) {
        GTEST_SKIP() << "Qt's Wayland platform plug-in is missing (package qt6-wayland)";
    }
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find("set_app_id(\"org.pylonwatch.Pylonwatch\")"), std::string::npos)
        << said.substr(0, 4000);
}

struct SecondCopyCase {
    const char* name;
    std::vector<std::string> args;
};

class SecondCopyTest : public ProgramTest, public ::testing::WithParamInterface<SecondCopyCase> {};

TEST_P(SecondCopyTest, RestoresTheFirstAndEnds) {
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    auto first = StartFirstCopy();
    ASSERT_TRUE(first->Running());
    Program second(GetParam().args, Env(true));
    EXPECT_EQ(second.WaitExit(20s), 0);
    EXPECT_TRUE(first->Running());
    // The first copy still answers on its endpoint.
    EXPECT_TRUE(std::filesystem::exists(Endpoint()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(CommandLines, SecondCopyTest, ::testing::Values(
    SecondCopyCase{"NoSwitch",       {}},
    SecondCopyCase{"UpperCaseQuit",  {"-Q"}},
    SecondCopyCase{"QuitAndMore",    {"-q", "x"}},
    SecondCopyCase{"QuitWithBlank",  {"-q "}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The Event Log window opens only for the window's own request: it is asked
// for through the tray's menu, as a desktop's tray clicks it, on a session
// bus of the test's own with a StatusNotifierWatcher (on X11: the offscreen
// platform has no tray).
TEST_F(ProgramTest, CloseMonitorEndsTheCopyWhileTheEventLogDialogIsOpen) {
    XServer x;
    if (x.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    pwtest::PrivateSessionBus bus;
    ASSERT_TRUE(bus.IsRunning());
    ASSERT_TRUE(bus.StartMock(QString::fromStdString(
                                  (pwtest::SourceDir() / "bench/status_notifier_watcher.py").string()),
                              QStringLiteral("org.kde.StatusNotifierWatcher")));
    const std::string address = "DBUS_SESSION_BUS_ADDRESS=" + bus.Address().toStdString();
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    std::vector<std::string> env = Env(false);
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + x.Display(), address});
    auto first = StartFirstCopy(env);
    ASSERT_TRUE(first->Running());
    const std::string click = "env " + address + " /usr/bin/python3 " +
                              (pwtest::SourceDir() / "tests/app/click_tray_item.py").string() +
                              " 'Event Log'";
    ASSERT_EQ(std::system(click.c_str()), 0) << "the tray's menu had no Event Log";
    service.WaitForRequests(3);
    const std::vector<std::int32_t> codes = service.Codes();
    ASSERT_NE(std::find(codes.begin(), codes.end(), SVC_GET_EVENT_LOG), codes.end());
    service.SendToStatus(pwtest::EmptyEventLogReply());
    // The X server lists the dialog once it is open.
    const std::string windows = m_home.str() + "/windows";
    const std::string list = "xwininfo -display " + x.Display() + " -root -tree > " + windows;
    bool open = false;
    for (int i = 0; i < 200 && !open; ++i) {
        std::this_thread::sleep_for(50ms);
        if (std::system(list.c_str()) == 0) {
            std::ifstream in(windows);
            open = std::string(std::istreambuf_iterator<char>(in), {}).find("\"Event Log\"") !=
                   std::string::npos;
        }
    }
    ASSERT_TRUE(open) << "no Event Log window";
    ASSERT_TRUE(first->Running());
    service.SendToStatus(pwtest::CloseMonitorNotice());
    EXPECT_EQ(first->WaitExit(20s), 0);
}

TEST(InstanceEndpointTest, ARequestRestoresTheWindow) {
    pwtest::TempDir dir;
    const QString path = InstanceEndpoint::PathIn(dir.str(), QStringLiteral("Pylonwatch"));
    EXPECT_FALSE(InstanceEndpoint::RequestRestore(path));

    QWidget window;
    window.showMinimized();
    InstanceEndpoint endpoint;
    ASSERT_TRUE(endpoint.Listen(path, &window));
    QSignalSpy restored(&endpoint, &InstanceEndpoint::restored);
    EXPECT_TRUE(InstanceEndpoint::RequestRestore(path));
    EXPECT_TRUE(restored.wait(10000));
    EXPECT_FALSE(window.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
}

TEST(InstanceEndpointTest, ALeftoverSocketFileDoesNotBlockListening) {
    pwtest::TempDir dir;
    const QString path = InstanceEndpoint::PathIn(dir.str(), QStringLiteral("Pylonwatch"));
    // What a copy that crashed leaves behind: a file in the endpoint's place.
    std::FILE* left = std::fopen(path.toLocal8Bit().constData(), "w");
    ASSERT_NE(left, nullptr);
    std::fclose(left);
    QWidget window;
    InstanceEndpoint endpoint;
    EXPECT_TRUE(endpoint.Listen(path, &window));
    EXPECT_TRUE(InstanceEndpoint::RequestRestore(path));
}

}  // namespace
