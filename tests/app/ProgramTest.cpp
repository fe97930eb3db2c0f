// The pylonwatch program as a process: the switches, the single copy and
// restoring it, and ending on the service's close request; plus the restore
// endpoint in this process.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/InstanceEndpoint.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// One run of the real program with an environment of its own.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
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
        if (::posix_spawn(&m_pid, PW_PYLONWATCH_BIN, nullptr, nullptr, argv.data(),
                          envp.data()) != 0) {
            m_pid = -1;
        }
    }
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
    std::unique_ptr<Program> StartFirstCopy() {
        auto first = std::make_unique<Program>(std::vector<std::string>{}, Env(true));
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
    Program quit({"-q"}, Env(false));
    ASSERT_TRUE(quit.Started());
    std::this_thread::sleep_for(500ms);
    // It holds no single-instance mutex while it waits.
    EXPECT_NE(NamedMutex::Acquire(kInstanceMutexName), nullptr);
    EXPECT_FALSE(quit.WaitExit(3500ms).has_value()) << "ended before its 4.5 s wait";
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

TEST_F(ProgramTest, CloseMonitorEndsTheCopyWhileTheEventLogDialogIsOpen) {
    pwtest::FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    auto first = StartFirstCopy();
    ASSERT_TRUE(first->Running());
    service.SendToStatus(pwtest::EmptyEventLogReply());
    std::this_thread::sleep_for(1500ms);  // a tick or two: the dialog is open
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
