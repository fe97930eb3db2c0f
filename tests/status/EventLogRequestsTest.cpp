// Which event log replies open the window: only answers to requests of its
// own, each opened window taking one, none after the answer time.
#include "status/EventLogRequests.h"

#include <gtest/gtest.h>

namespace {

using Clock = EventLogRequests::Clock;
const Clock::time_point kStart{std::chrono::seconds(1000)};

TEST(EventLogRequests, AReplyNobodyAskedForIsNotAwaited) {
    EventLogRequests requests;
    EXPECT_FALSE(requests.Awaited(kStart));
}

TEST(EventLogRequests, EachOpenedWindowTakesOneRequest) {
    EventLogRequests requests;
    requests.Asked(kStart);
    requests.Asked(kStart);
    EXPECT_TRUE(requests.Awaited(kStart));
    requests.Answered();
    EXPECT_TRUE(requests.Awaited(kStart));
    requests.Answered();
    EXPECT_FALSE(requests.Awaited(kStart));
    requests.Answered();  // never below none
    EXPECT_EQ(requests.Waiting(), 0);
}

TEST(EventLogRequests, AtMostKeptWaitAtOnce) {
    EventLogRequests requests;
    for (int i = 0; i < EventLogRequests::kKept + 3; ++i) {
        requests.Asked(kStart);
    }
    EXPECT_EQ(requests.Waiting(), EventLogRequests::kKept);
}

TEST(EventLogRequests, RequestsExpireAfterTheAnswerTimeOfTheNewest) {
    EventLogRequests requests;
    requests.Asked(kStart);
    requests.Asked(kStart + std::chrono::seconds(5));
    EXPECT_TRUE(requests.Awaited(kStart + std::chrono::seconds(5) + EventLogRequests::kAnswerTime));
    EXPECT_FALSE(requests.Awaited(kStart + std::chrono::seconds(6) + EventLogRequests::kAnswerTime));
    EXPECT_EQ(requests.Waiting(), 0);
}

}  // namespace
