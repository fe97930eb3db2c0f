// When the window asks its desktop session to end, by the notice changes
// alone.
#include "desktop/SessionEndTiming.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/ServiceCodes.h"
#include "status/NoticeState.h"

namespace {

// ---- when, by the notices alone ------------------------------------------------

struct TimingCase {
    const char* name;
    bool autoSave;
    // Countdown values; NO_COUNTDOWN; an event as -code.
    std::vector<int> steps;
    // The indexes of the steps at which the session end is asked.
    std::vector<std::size_t> asked;
};

// clang-format off
const TimingCase kTimings[] = {
    {"AtTheLeadOnce",          true,  {40, 30, 21, 20, 19, 1, 0},            {3}},
    {"LateStartAsksAtOnce",    true,  {12, 11, 10},                          {0}},
    {"AtZeroIfNothingBefore",  true,  {0},                                   {0}},
    {"NotWithoutTheSetting",   false, {40, 20, 10, 0},                       {}},
    {"AbortedBeforeTheLead",   true,  {40, 30, 21, -EVT_SHUTDOWN_ABORTED},   {}},
    {"HiddenBeforeTheLead",    true,  {40, 21, NO_COUNTDOWN},                {}},
    {"NextCountdownAsksAgain", true,  {20, -EVT_SHUTDOWN_ABORTED, 30, 20},  {0, 3}},
    {"OtherEventsChangeNothing", true, {20, -EVT_AC_NORMAL, 19, -EVT_BATTERY_LOW, 18}, {0}},
    {"NegativeSecondsAreNoTime", true, {-1000, 5},                          {1}},
};
// clang-format on

class SessionEndTimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(SessionEndTimingTest, AsksAtTheRightNoticeOnly) {
    SessionEndTiming timing;
    std::vector<std::size_t> asked;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const int step = GetParam().steps[i];
        NoticeChange change;
        if (step < 0 && step > -100) {
            change.kind = NoticeChange::Kind::Event;
            change.value = -step;
        } else {
            change.kind = NoticeChange::Kind::Countdown;
            change.value = step;
        }
        if (timing.OnNoticeChange(change, GetParam().autoSave)) {
            asked.push_back(i);
        }
    }
    EXPECT_EQ(asked, GetParam().asked);
}

INSTANTIATE_TEST_SUITE_P(Timings, SessionEndTimingTest, ::testing::ValuesIn(kTimings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
