// The real pylonwatchd keeping the history of a real upsd's UPS (dummy-ups):
// each reading's figures as the UPS gave them, empty where it gave none, on
// battery while it was, and nothing of the UPS while upsd was gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "service/history/HistoryFormat.h"
#include "tests/service/NutDaemonFixture.h"
#include "tests/service/UpsdLab.h"

namespace {

using namespace std::chrono_literals;

// No ups.load: the UPS does not give it.
const std::string kLines = "battery.charge: 73\nbattery.runtime: 1260\ninput.voltage: 229.0\n";
const std::string kOnBattery = "battery.charge: 64\nbattery.runtime: 900\ninput.voltage: 0\n";

class HistoryNutDaemonTest : public NutDaemonFixture {
public:
    HistoryContents History() const {
        std::ifstream in(home.str() + "/" + kHistoryFileName, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        return ReadHistory(bytes);
    }
};

TEST_F(HistoryNutDaemonTest, EachReadingKeepsWhatTheUpsGave) {
    UpsdLab lab(UpsdLab::Upses{{"ups1", "ups.status: OL\n" + kLines}});
    ASSERT_TRUE(lab.Start());
    StartDaemon({"--nut", lab.target(), "--nut-poll", "1"});
    ASSERT_TRUE(WaitForLog("connected (")) << daemon.Stderr();
    std::this_thread::sleep_for(2500ms);
    ASSERT_TRUE(lab.SetStatus("ups1", "OB DISCHRG", kOnBattery));
    ASSERT_TRUE(WaitForLog("AC Failure")) << daemon.Stderr();
    std::this_thread::sleep_for(2500ms);
    lab.StopUpsd();
    ASSERT_TRUE(WaitForLog("disconnected")) << daemon.Stderr();
    std::this_thread::sleep_for(2500ms);
    daemon.Signal(SIGTERM);
    ASSERT_EQ(daemon.Wait(), 0) << daemon.Stderr();

    const HistoryContents c = History();
    ASSERT_EQ(c.damagedBytes, 0u);
    int onLine = 0, onBattery = 0, lost = 0;
    for (const HistoryReading& r : c.readings) {
        if (!r.connected) {
            ++lost;
            EXPECT_FALSE(r.onBattery);
            EXPECT_FALSE(r.figure(HistoryFigure::Charge));
            continue;
        }
        ASSERT_TRUE(r.onBattery);
        EXPECT_FALSE(r.figure(HistoryFigure::Load)) << "the UPS gives no load";
        if (!*r.onBattery && r.figure(HistoryFigure::Charge) == 73.0f) {
            ++onLine;
            EXPECT_EQ(r.figure(HistoryFigure::Runtime), 1260.0f);
            EXPECT_EQ(r.figure(HistoryFigure::InputVoltage), 229.0f);
        } else if (*r.onBattery && r.figure(HistoryFigure::Charge) == 64.0f) {
            ++onBattery;
            EXPECT_EQ(r.figure(HistoryFigure::Runtime), 900.0f);
            EXPECT_EQ(r.figure(HistoryFigure::InputVoltage), 0.0f);
        }
    }
    // A reading a second, in each of the three stretches.
    EXPECT_GE(onLine, 2) << daemon.Stderr();
    EXPECT_GE(onBattery, 2) << daemon.Stderr();
    EXPECT_GE(lost, 2) << daemon.Stderr();
}

}  // namespace
