// The service's log under a flood: lines of one kind folded beyond a few a
// second, other kinds untouched, and the count of what was folded written.
#include "service/LogLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

void Append(Lines& to, const Lines& lines) {
    to.insert(to.end(), lines.begin(), lines.end());
}

TEST(LogLimiter, AFloodOfOneKindIsFoldedAndCounted) {
    LogLimiter limiter;
    const LogLimiter::Clock::time_point t0{};
    Lines written;
    // 1000 requests in half a second, with another kind of line among them.
    for (int i = 0; i < 1000; ++i) {
        const auto now = t0 + std::chrono::microseconds(500 * i);
        Append(written, limiter.Admit("request: code " + std::to_string(i) + ", 1032 bytes", now));
        if (i % 100 == 0) {
            Append(written, limiter.Admit("control: ac-failure", now));
        }
    }
    const auto requests = [&] {
        return std::count_if(written.begin(), written.end(),
                             [](const std::string& l) { return l.rfind("request:", 0) == 0; });
    };
    EXPECT_EQ(requests(), LogLimiter::kLinesPerSecond);
    // The other kind has its own quota.
    EXPECT_EQ(std::count(written.begin(), written.end(), "control: ac-failure"),
              LogLimiter::kLinesPerSecond);
    EXPECT_TRUE(limiter.Flush(t0 + 900ms).empty());  // the second is not over
    EXPECT_TRUE(limiter.Holding());  // a sleeping loop must wake to write it

    const Lines folded = limiter.Flush(t0 + 1s);
    EXPECT_FALSE(limiter.Holding());
    EXPECT_EQ(folded.size(), 2u);
    EXPECT_NE(std::find(folded.begin(), folded.end(),
                        "\u2026 repeated 995 times, the last: request: code 999, 1032 bytes"),
              folded.end());

    // After the second, lines of the kind pass again.
    EXPECT_EQ(limiter.Admit("request: code 7, 1032 bytes", t0 + 2s),
              Lines{"request: code 7, 1032 bytes"});
    EXPECT_TRUE(limiter.Flush(t0 + 3s, true).empty());
}

TEST(LogLimiter, AFoldedSecondIsSummedUpBeforeTheNextLineOfItsKind) {
    LogLimiter limiter;
    const LogLimiter::Clock::time_point t0{};
    for (int i = 0; i < LogLimiter::kLinesPerSecond + 1; ++i) {
        limiter.Admit("dropped datagram 1", t0);
    }
    EXPECT_EQ(limiter.Admit("dropped datagram 2", t0 + 1s),
              (Lines{"\u2026 repeated 1 time, the last: dropped datagram 1", "dropped datagram 2"}));
}

TEST(LogLimiter, KindSetsNumbersAside) {
    EXPECT_EQ(LogLimiter::KindOf("dropped 12 of 3400 from 127.0.0.1"), "dropped # of # from #.#.#.#");
    EXPECT_NE(LogLimiter::KindOf("control: ac-failure"), LogLimiter::KindOf("control: ac-normal"));
}

}  // namespace
