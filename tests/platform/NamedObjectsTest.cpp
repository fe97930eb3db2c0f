#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "tests/platform/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

using pwtest::LingeringChild;
using pwtest::RunInChild;

// Every test gets a runtime directory of its own.
class NamedObjects : public testing::Test {
protected:
    pwtest::TempDir m_temp;
    pwtest::ScopedEnv m_runtime{"XDG_RUNTIME_DIR", m_temp.str()};
};

using NamedMutexTest = NamedObjects;

TEST_F(NamedMutexTest, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    std::string error = "unchanged";
    auto first = NamedMutex::Acquire(kInstanceMutexName, &error);
    ASSERT_NE(first, nullptr) << error;
    auto second = NamedMutex::Acquire(kInstanceMutexName, &error);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(error.empty()) << "held elsewhere is not an error: " << error;
    EXPECT_NE(NamedMutex::Acquire("AnotherName"), nullptr);
    first.reset();
    EXPECT_NE(NamedMutex::Acquire(kInstanceMutexName), nullptr);
}

TEST_F(NamedMutexTest, HolderThatIsKilledLeavesNothingStale) {
    LingeringChild holder(
        [] { return NamedMutex::Acquire(kInstanceMutexName).release() != nullptr; });
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(NamedMutex::Acquire(kInstanceMutexName), nullptr);
    holder.Kill();
    EXPECT_NE(NamedMutex::Acquire(kInstanceMutexName), nullptr);
}

TEST_F(NamedMutexTest, NotInheritedByAProgramItStarts) {
    auto mutex = NamedMutex::Acquire(kInstanceMutexName);
    ASSERT_NE(mutex, nullptr);
    // A started program that outlives the holder must not keep the lock.
    // The end of a close-on-exec pipe tells when the program has started.
    int execDone[2];
    ASSERT_EQ(pipe2(execDone, O_CLOEXEC), 0);
    const pid_t started = fork();
    if (started == 0) {
        execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(started, 0);
    close(execDone[1]);
    char byte;
    ASSERT_EQ(read(execDone[0], &byte, 1), 0);
    close(execDone[0]);
    mutex.reset();
    EXPECT_NE(NamedMutex::Acquire(kInstanceMutexName), nullptr);
    kill(started, SIGKILL);
    waitpid(started, nullptr, 0);
}

TEST_F(NamedMutexTest, RefusedRuntimeDirectoryIsReported) {
    ASSERT_EQ(mkdir((m_temp.str() + "/pylonwatch").c_str(), 0700), 0);
    ASSERT_EQ(chmod((m_temp.str() + "/pylonwatch").c_str(), 0777), 0);
    std::string error;
    EXPECT_EQ(NamedMutex::Acquire(kInstanceMutexName, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

using NamedEventTest = NamedObjects;

// A holder's work: creates the quit event, sets it and keeps holding it.
bool CreateSetAndKeep() {
    auto event = NamedEvent::Create(kQuitEventName);
    if (event == nullptr) {
        return false;
    }
    event->Set();
    event.release();
    return true;
}

TEST_F(NamedEventTest, OpenFailsWhenNoProcessEverMadeIt) {
    std::string error;
    EXPECT_EQ(NamedEvent::Open(kQuitEventName, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(NamedEventTest, OpenFailsWhenItsHolderHasDied) {
    LingeringChild holder([] { return NamedEvent::Create(kQuitEventName).release() != nullptr; });
    ASSERT_TRUE(holder.ok());
    EXPECT_NE(NamedEvent::Open(kQuitEventName), nullptr);
    holder.Kill();
    EXPECT_EQ(NamedEvent::Open(kQuitEventName), nullptr);
}

TEST_F(NamedEventTest, SetByOneProcessIsSeenByAnother) {
    auto event = NamedEvent::Create(kQuitEventName);
    ASSERT_NE(event, nullptr);
    EXPECT_FALSE(event->IsSet());
    // The way a second copy asks the first to quit: open, set, end.
    const int child = RunInChild([] {
        auto opened = NamedEvent::Open(kQuitEventName);
        if (opened == nullptr || opened->IsSet()) {
            return 1;
        }
        opened->Set();
        return 0;
    });
    ASSERT_EQ(child, 0);
    EXPECT_TRUE(event->IsSet());
    EXPECT_TRUE(event->IsSet()) << "manual reset: stays set";
}

TEST_F(NamedEventTest, SetInTheCreatorIsSeenByALaterOpener) {
    auto event = NamedEvent::Create(kServiceCloseEventName);
    ASSERT_NE(event, nullptr);
    event->Set();
    EXPECT_EQ(RunInChild([] {
                  auto opened = NamedEvent::Open(kServiceCloseEventName);
                  return opened != nullptr && opened->IsSet() ? 0 : 1;
              }),
              0);
}

TEST_F(NamedEventTest, CreateJoinsALiveEventWithItsState) {
    LingeringChild holder(CreateSetAndKeep);
    ASSERT_TRUE(holder.ok());
    auto joined = NamedEvent::Create(kQuitEventName);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->IsSet());
}

TEST_F(NamedEventTest, StaleSetStateOfADeadHolderIsNotSeenByAFreshCreate) {
    LingeringChild holder(CreateSetAndKeep);
    ASSERT_TRUE(holder.ok());
    holder.Kill();
    auto fresh = NamedEvent::Create(kQuitEventName);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsSet());
}

TEST_F(NamedEventTest, StaysAliveWhileAnyHolderLives) {
    LingeringChild creator([] { return NamedEvent::Create(kQuitEventName).release() != nullptr; });
    ASSERT_TRUE(creator.ok());
    auto opener = NamedEvent::Open(kQuitEventName);
    ASSERT_NE(opener, nullptr);
    opener->Set();
    creator.Kill();
    // The opener still holds it, so it is live and keeps its state.
    EXPECT_EQ(RunInChild([] {
                  auto again = NamedEvent::Create(kQuitEventName);
                  return again != nullptr && again->IsSet() ? 0 : 1;
              }),
              0);
}

// A gate that many forked children wait at until the parent opens it: each
// child reads the pipe, and the read returns for all of them at once when
// the parent closes its end.
class Gate {
public:
    Gate() { m_ok = pipe(m_fds) == 0; }
    ~Gate() {
        CloseWrite();
        CloseRead();
    }
    bool ok() const { return m_ok; }
    // In a child: drop the write end, then wait.
    void Wait() {
        CloseWrite();
        char byte;
        while (read(m_fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    void Open() { CloseWrite(); }

private:
    void CloseWrite() {
        if (m_ok && m_fds[1] >= 0) {
            close(m_fds[1]);
            m_fds[1] = -1;
        }
    }
    void CloseRead() {
        if (m_ok && m_fds[0] >= 0) {
            close(m_fds[0]);
            m_fds[0] = -1;
        }
    }
    int m_fds[2] = {-1, -1};
    bool m_ok = false;
};

// Many processes creating and opening the event at the same moment, round
// after round, each round after the last one's holders have all gone and left
// the event set. In every round: every Create succeeds and finds it unset;
// an Open retried until a creator holds it succeeds and finds it unset too;
// once all hold it, every Open succeeds; a set by one is seen by all.
TEST_F(NamedEventTest, CreatesAndOpensRacingEachOtherKeepTheirPromises) {
    constexpr int kRounds = 8;
    constexpr int kChildren = 12;  // even: creators, odd: openers
    constexpr long kOpenTries = 1000000;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Gate start, joined, checked;
        int reports[2];
        ASSERT_TRUE(start.ok() && joined.ok() && checked.ok());
        ASSERT_EQ(pipe(reports), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < kChildren; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(reports[0]);
                const auto report = [&](char code) {
                    [[maybe_unused]] const ssize_t n = write(reports[1], &code, 1);
                };
                start.Wait();
                std::unique_ptr<NamedEvent> event;
                if (i % 2 == 0) {
                    event = NamedEvent::Create(kQuitEventName);
                } else {
                    for (long t = 0; t < kOpenTries && event == nullptr; ++t) {
                        event = NamedEvent::Open(kQuitEventName);
                    }
                }
                const bool fresh = event != nullptr && !event->IsSet();
                report(fresh ? 'y' : 'n');
                joined.Wait();
                // Every child holds the event now.
                const bool opened = NamedEvent::Open(kQuitEventName) != nullptr;
                if (i == 0 && event != nullptr) {
                    event->Set();
                }
                report(opened ? 'y' : 'n');
                checked.Wait();
                _exit(fresh && opened && event->IsSet() ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        close(reports[1]);
        const auto collect = [&] {
            int good = 0;
            for (int n = 0; n < kChildren; ++n) {
                char code = 'n';
                if (read(reports[0], &code, 1) == 1 && code == 'y') {
                    ++good;
                }
            }
            return good;
        };
        start.Open();
        EXPECT_EQ(collect(), kChildren) << "created or opened unset";
        joined.Open();
        EXPECT_EQ(collect(), kChildren) << "opened while all hold it";
        checked.Open();
        close(reports[0]);
        for (pid_t pid : children) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "saw the set";
        }
    }
}

TEST_F(NamedEventTest, NamesThatCouldLeaveTheDirectoryAreRefused) {
    for (const char* name : {"", "../x", "a/b", ".hidden"}) {
        std::string error;
        EXPECT_EQ(NamedEvent::Create(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(NamedMutex::Acquire(name, &error), nullptr) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(NamedEventGlobal, QuitEventStartsEmpty) {
    EXPECT_EQ(g_hQuitEvent, nullptr);
}

}  // namespace
