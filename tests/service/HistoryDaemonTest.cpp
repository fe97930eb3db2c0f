// The real daemon keeping its history: it goes on with a month it finds in
// its data directory, and whether it stops or is killed the file stays whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "service/history/HistoryFormat.h"
#include "tests/history/MadeUpMonth.h"
#include "tests/service/DaemonProcess.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using pwtest::ReadBytes;

class HistoryDaemonTest : public testing::Test {
public:
    HistoryDaemonTest()
        : runtimeEnv("XDG_RUNTIME_DIR", runtime.str()),
          daemon(home.str(), runtime.str(), output.str()) {
        ::chmod(runtime.str().c_str(), 0700);
        ::chmod(home.str().c_str(), 0700);
    }
    std::string HistoryPath() const { return home.str() + "/" + kHistoryFileName; }

    pwtest::TempDir home;
    pwtest::TempDir runtime;
    pwtest::TempDir output;
    pwtest::ScopedEnv runtimeEnv;
    DaemonProcess daemon;
};

TEST_F(HistoryDaemonTest, GoesOnWithTheMonthItFindsAndLeavesItWhole) {
    const std::int64_t start = NowMs();
    const auto month = MadeUpMonth(start);
    std::ofstream(HistoryPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(month.data()), static_cast<std::streamsize>(month.size()));
    const HistoryContents before = ReadHistory(month);

    daemon.Start({"--demo"});
    ASSERT_TRUE(daemon.StderrHas("listening on", 10s)) << daemon.Stderr();
    std::this_thread::sleep_for(5s);
    daemon.Signal(SIGTERM);
    ASSERT_EQ(daemon.Wait(), 0) << daemon.Stderr();

    const HistoryContents after = ReadHistory(ReadBytes(HistoryPath()));
    ASSERT_EQ(after.header, HistoryHeaderError::None);
    EXPECT_EQ(after.damagedBytes, 0u);
    EXPECT_FALSE(after.tornEnd);
    EXPECT_EQ(after.minutes.size(), before.minutes.size());
    EXPECT_EQ(after.marks.size(), before.marks.size() + 1);  // this start
    EXPECT_EQ(after.marks.back().kind, HistoryMarkKind::ServiceStart);
    EXPECT_GE(after.marks.back().timeMs, start);
    // A reading every 2 s while it ran, each saying whether it was connected.
    std::size_t fresh = 0;
    for (const HistoryReading& r : after.readings) {
        fresh += r.timeMs >= start ? 1 : 0;
    }
    EXPECT_GE(fresh, 2u);
    EXPECT_LE(fresh, 5u);
    struct stat st {};
    ASSERT_EQ(::stat(HistoryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HistoryDaemonTest, KilledItLosesTheUnwrittenMinuteOnlyAndStartsAgainOnIt) {
    for (int run = 0; run < 3; ++run) {
        daemon.Start({"--demo"});
        ASSERT_TRUE(daemon.StderrHas("listening on", 10s)) << daemon.Stderr();
        std::this_thread::sleep_for(2500ms);
        daemon.Signal(SIGKILL);
        daemon.Wait();
        const HistoryContents c = ReadHistory(ReadBytes(HistoryPath()));
        ASSERT_EQ(c.header, HistoryHeaderError::None) << run;
        EXPECT_EQ(c.damagedBytes, 0u) << run;
        // Each run's start and its first reading went out at once; the rest
        // of the minute was lost with the process.
        EXPECT_EQ(c.marks.size(), static_cast<std::size_t>(run + 1));
        EXPECT_EQ(c.readings.size(), static_cast<std::size_t>(run + 1));
    }
}

}  // namespace
