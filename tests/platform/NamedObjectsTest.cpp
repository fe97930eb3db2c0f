#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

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
    LingeringChild holder([] {
        auto event = NamedEvent::Create(kQuitEventName);
        if (event == nullptr) {
            return false;
        }
        event->Set();
        event.release();
        return true;
    });
    ASSERT_TRUE(holder.ok());
    auto joined = NamedEvent::Create(kQuitEventName);
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(joined->IsSet());
}

TEST_F(NamedEventTest, StaleSetStateOfADeadHolderIsNotSeenByAFreshCreate) {
    LingeringChild holder([] {
        auto event = NamedEvent::Create(kQuitEventName);
        if (event == nullptr) {
            return false;
        }
        event->Set();
        event.release();
        return true;
    });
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
