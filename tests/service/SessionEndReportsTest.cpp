/*
 * Checks the log line written for each outcome of asking a desktop session to end, and the
 * bookkeeping that counts one report per account in a countdown.
 */
#include "service/requests/SessionEndReports.h"

#include <gtest/gtest.h>

namespace {

using O = SessionEndOutcome;
using M = SessionManagerKind;

TEST(SessionEndReports, EachOutcomeHasItsLine) {
    EXPECT_EQ(SessionEndLogText({O::Asked, M::Gnome}, "alice"),
              "Asked the desktop session of alice (GNOME) to end, so that its applications can "
              "save");
    EXPECT_EQ(SessionEndLogText({O::Refused, M::Kde}, "bob"),
              "The session manager of bob (KDE Plasma) refused to end the session; its "
              "applications were not asked to save");
    EXPECT_EQ(SessionEndLogText({O::NoSessionManager, M::None}, "1001"),
              "No session manager answered in the desktop session of 1001; its applications "
              "were not asked to save");
}

TEST(SessionEndReports, CountOncePerAccountAndOnlyInACountdown) {
    SessionEndReports reports;
    // A report outside a countdown is refused and not remembered, so the same account still counts
    // in the next line.
    EXPECT_FALSE(reports.Take({O::Asked, M::Gnome}, 1000, false));
    EXPECT_TRUE(reports.Take({O::Asked, M::Gnome}, 1000, true));
    // A second report of the same account in the same countdown: nothing.
    EXPECT_FALSE(reports.Take({O::NoSessionManager, M::None}, 1000, true));
    EXPECT_TRUE(reports.Take({O::NoSessionManager, M::None}, 1001, true));
    // Account 1001 was counted too, but only accounts with the outcome Asked are listed here.
    EXPECT_EQ(reports.Asked(), (std::set<uid_t>{1000}));
    // Clears both the list and the memory of who has reported, so account 1000 counts again below.
    reports.CountdownEnded();
    EXPECT_TRUE(reports.Asked().empty());
    EXPECT_TRUE(reports.Take({O::Refused, M::Xfce}, 1000, true));
    EXPECT_TRUE(reports.Asked().empty());
}

TEST(SessionEndReports, UsersAreNamedOrNumbered) {
    EXPECT_EQ(UserNameOf(0), "root");
    EXPECT_EQ(UserNameOf(3999999), "3999999");
}

}  // namespace
