// Where the service's datagrams for windows go, against a table of who holds
// which port: notices to every announced window still held by its account
// and to 13995, answers only to the asking account, the event log to an
// account that may not change settings only in a window it announced, a
// late host list to those who asked.
#include "service/requests/WindowRoutes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"

namespace {

constexpr uid_t kAlice = 1001;    // may change settings (a member)
constexpr uid_t kBob = 1002;      // may not
constexpr uid_t kMallory = 1003;  // may not; takes ports of others' windows
constexpr std::uint16_t kAliceWindow = 40001;
constexpr std::uint16_t kBobWindow = 40002;
constexpr std::uint16_t kBobOther = 40003;

// Stands in for the system's lookup of port owners. A test edits `held` between calls to let a
// port vanish or change hands while the WindowRoutes under test goes on using the same object.
class TableHolders : public PortHolders {
public:
    SocketOwner::Owner HolderOf(std::uint16_t port) override {
        const auto it = held.find(port);
        if (it == held.end()) {
            return {SocketOwner::Status::NotFound, 0, 0};
        }
        return {SocketOwner::Status::Found, it->second, 1};
    }
    std::map<std::uint16_t, uid_t> held;
};

// One call of Announce: the port a window listens on and the account that claims it. The holder
// table is separate, so a case can let the two disagree.
struct Announcement {
    std::uint16_t port;
    uid_t uid;
};

// One row of the table: who holds which port when the windows announce themselves, who holds them
// when a datagram goes out, and the ports it must reach. Without an asker the datagram is a
// notice; with one it is an answer. `port` is the classic port handed to Ports, and the order of
// `expected` counts, since whole vectors are compared.
struct RouteCase {
    const char* name;
    bool systemWide;
    std::map<std::uint16_t, uid_t> heldAtAnnouncement;
    std::vector<Announcement> announced;
    std::map<std::uint16_t, uid_t> heldAtSend;
    std::optional<WindowRoutes::Asker> asker;
    std::uint16_t port;
    std::vector<std::uint16_t> expected;
};

// These two stand before kRoutes because its rows copy them, and globals of one file are
// initialised from top to bottom.
const std::map<std::uint16_t, uid_t> kBoth = {{kAliceWindow, kAlice}, {kBobWindow, kBob}};
const std::vector<Announcement> kBothAnnounced = {{kAliceWindow, kAlice}, {kBobWindow, kBob}};

// The map comes by value, so kBoth itself stays as it is. An entry already there is overwritten:
// With(kBoth, kBobWindow, kMallory) gives Bob's port to Mallory and leaves Alice's alone.
std::map<std::uint16_t, uid_t> With(std::map<std::uint16_t, uid_t> held, std::uint16_t port,
                                    uid_t uid) {
    held[port] = uid;
    return held;
}

// An empty uid is the asker whose socket was gone before its owner could be found; the rows about
// a gone socket use it.
WindowRoutes::Asker Ask(std::uint16_t port, std::optional<uid_t> uid, std::int32_t code) {
    return {port, uid, code};
}

// clang-format off
const RouteCase kRoutes[] = {
    {"NoticeToEveryAnnouncedWindow", true, kBoth, kBothAnnounced, kBoth,
     std::nullopt, STATUS_PORT, {kAliceWindow, kBobWindow}},
    {"NoticeAlsoToTheClassicPort", true, kBoth, kBothAnnounced, With(kBoth, STATUS_PORT, kAlice),
     std::nullopt, STATUS_PORT, {STATUS_PORT, kAliceWindow, kBobWindow}},
    {"NoticeToTheClassicPortOfAStrangerOnlyWhenEveryoneMayHear", false, {}, {},
     {{STATUS_PORT, kMallory}}, std::nullopt, STATUS_PORT, {}},
    {"NoticeNotToAWindowWhosePortIsGone", true, kBoth, kBothAnnounced,
     {{kAliceWindow, kAlice}}, std::nullopt, STATUS_PORT, {kAliceWindow}},
    {"NoticeNotToAWindowPortTakenByAnotherAccount", true, kBoth, kBothAnnounced,
     With(kBoth, kBobWindow, kMallory), std::nullopt, STATUS_PORT, {kAliceWindow}},
    {"AStrangerOn13995BlindsNoAnnouncedWindow", true, kBoth, kBothAnnounced,
     With(kBoth, STATUS_PORT, kMallory), std::nullopt, STATUS_PORT,
     {STATUS_PORT, kAliceWindow, kBobWindow}},
    {"AnswerToTheAskingSocketOnly", true, kBoth, kBothAnnounced, With(kBoth, STATUS_PORT, kMallory),
     Ask(kBobWindow, kBob, SVC_GET_SETTINGS), STATUS_PORT, {kBobWindow}},
    {"AnswerAlsoToTheClassicPortOfTheAskingAccount", true, kBoth, kBothAnnounced,
     With(kBoth, STATUS_PORT, kAlice), Ask(50000, kAlice, SVC_GET_SETTINGS), STATUS_PORT,
     {50000, STATUS_PORT}},
    {"AnswerFromTheClassicPortOnce", true, {}, {}, {{STATUS_PORT, kAlice}},
     Ask(STATUS_PORT, kAlice, SVC_GET_SETTINGS), STATUS_PORT, {STATUS_PORT}},
    {"EventLogToAnAllowedAccountsAskingSocket", true, kBoth, kBothAnnounced, kBoth,
     Ask(50000, kAlice, SVC_GET_EVENT_LOG), STATUS_PORT, {50000}},
    {"EventLogToOthersOnlyInTheirAnnouncedWindow", true, kBoth, kBothAnnounced, kBoth,
     Ask(kBobWindow, kBob, SVC_GET_EVENT_LOG), STATUS_PORT, {kBobWindow}},
    {"EventLogToOthersNotToAnyOtherSocket", true, kBoth, kBothAnnounced,
     With(kBoth, STATUS_PORT, kBob), Ask(kBobOther, kBob, SVC_GET_EVENT_LOG), STATUS_PORT, {}},
    {"AnswerToAGoneSocketOnTheClassicPortOfAnAllowedAccount", true, kBoth, kBothAnnounced,
     With(kBoth, STATUS_PORT, kAlice), Ask(50000, std::nullopt, SVC_GET_SETTINGS), STATUS_PORT,
     {STATUS_PORT}},
    {"AnswerToAGoneSocketNotToAStrangersClassicPort", true, kBoth, kBothAnnounced,
     With(kBoth, STATUS_PORT, kMallory), Ask(50000, std::nullopt, SVC_GET_SETTINGS), STATUS_PORT,
     {}},
    {"HostListToTheAskingSocketAndItsAccountsQueryPort", true, {}, {},
     {{QUERY_PORT, kAlice}}, Ask(50000, kAlice, SVC_QUERY_HOSTS), QUERY_PORT, {50000, QUERY_PORT}},
    {"AnswerToASocketOffLoopbackOnlyOnItsAccountsClassicPort", true, {}, {},
     {{STATUS_PORT, kAlice}, {50000, kMallory}}, Ask(0, kAlice, SVC_GET_SETTINGS), STATUS_PORT,
     {STATUS_PORT}},
    {"HostListNotToAStrangersQueryPort", true, {}, {}, {{QUERY_PORT, kMallory}},
     Ask(50000, kAlice, SVC_QUERY_HOSTS), QUERY_PORT, {50000}},
};
// clang-format on

class Routes : public testing::TestWithParam<RouteCase> {};

// Plays one row in the order of real events: announcements under the first holder table, then the
// send under the second. Only Alice passes the predicate for accounts that may change settings.
TEST_P(Routes, GoWhereTheAccountsRulesSay) {
    const RouteCase& c = GetParam();
    TableHolders holders;
    WindowRoutes routes(
        holders, [](uid_t uid) { return uid == kAlice; }, c.systemWide);
    holders.held = c.heldAtAnnouncement;
    for (const Announcement& a : c.announced) {
        routes.Announce(a.port, a.uid);
    }
    // From here a port may be gone or belong to another account, although the announcement was
    // made under the earlier table.
    holders.held = c.heldAtSend;
    if (c.asker) {
        // Has to come before Ports, which otherwise treats the datagram as a notice to the
        // announced windows instead of an answer to this asker.
        routes.BeginAnswer(*c.asker);
    }
    EXPECT_EQ(routes.Ports(c.port), c.expected);
    if (c.asker) {
        routes.EndAnswer();
    }
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, Routes, testing::ValuesIn(kRoutes),
                         [](const auto& info) { return std::string(info.param.name); });

// A window whose port turns up with another account is dropped at that send, not merely skipped.
// Bob getting his port back does not restore it, or whoever binds a once announced port would
// inherit its notices.
TEST(WindowRoutesTest, AWindowGoneIsForgottenForGood) {
    TableHolders holders;
    WindowRoutes routes(
        holders, [](uid_t) { return true; }, true);
    routes.Announce(kBobWindow, kBob);
    holders.held = {{kBobWindow, kMallory}};
    EXPECT_TRUE(routes.Ports(STATUS_PORT).empty());
    holders.held = {{kBobWindow, kBob}};
    EXPECT_TRUE(routes.Ports(STATUS_PORT).empty()) << "only a new announcement brings it back";
    routes.Announce(kBobWindow, kBob);
    EXPECT_EQ(routes.Ports(STATUS_PORT), std::vector<std::uint16_t>{kBobWindow});
}

// One account announces ports 41000 to 41019, more than it may keep, and then Alice announces one
// window. Mallory's surplus pushes out his own oldest entries and costs Alice nothing.
TEST(WindowRoutesTest, AnAccountKeepsItsNewestWindowsOnly) {
    TableHolders holders;
    WindowRoutes routes(
        holders, [](uid_t) { return false; }, true);
    for (std::uint16_t port = 41000; port < 41000 + 20; ++port) {
        holders.held[port] = kMallory;
        routes.Announce(port, kMallory);
    }
    holders.held[kAliceWindow] = kAlice;
    routes.Announce(kAliceWindow, kAlice);
    // Mallory's full share plus Alice's single window.
    ASSERT_EQ(routes.Windows().size(), WindowRoutes::kPerAccount + 1);
    // The list runs from oldest to newest, so the first survivor is 41020 - kPerAccount.
    EXPECT_EQ(routes.Windows().front().port, 41000 + 20 - WindowRoutes::kPerAccount);
    EXPECT_EQ(routes.Windows().back().port, kAliceWindow);
}

// Each account stays within its own share here, so the limit that takes effect is the one over the
// whole list. The holder table is empty throughout: announcing and listing windows works without a
// holder, and the holder matters when Ports is asked.
TEST(WindowRoutesTest, AtMostKMostWindowsInAllTheOldestGoFirst) {
    TableHolders holders;
    WindowRoutes routes(
        holders, [](uid_t) { return true; }, true);
    // The division rounds down, so two accounts are added; the announcements then exceed kMost by
    // more than one account's share.
    const std::size_t accounts = WindowRoutes::kMost / WindowRoutes::kPerAccount + 2;
    std::uint16_t port = 42000;
    for (std::size_t a = 0; a < accounts; ++a) {
        for (std::size_t w = 0; w < WindowRoutes::kPerAccount; ++w) {
            routes.Announce(port++, static_cast<uid_t>(2000 + a));
        }
    }
    ASSERT_EQ(routes.Windows().size(), WindowRoutes::kMost);
    // With N = accounts * kPerAccount announcements, the first N - kMost are gone and the oldest
    // one left has port 42000 + N - kMost.
    EXPECT_EQ(routes.Windows().front().port,
              42000 + (accounts * WindowRoutes::kPerAccount - WindowRoutes::kMost));
    EXPECT_EQ(routes.Windows().back().port, port - 1);
}

// A host query that a network search answers later: the list goes to those
// who asked, once, and to nobody else.
TEST(WindowRoutesTest, ALateHostListGoesToThoseWhoAsked) {
    // Mallory sits on the query port but never asked, so the list must pass him by.
    TableHolders holders;
    holders.held = {{QUERY_PORT, kMallory}};
    WindowRoutes routes(
        holders, [](uid_t uid) { return uid == kAlice; }, true);
    // Both queries begin and end without a send between them, as when the search is still running.
    // The askers have to be remembered beyond EndAnswer.
    routes.BeginAnswer(Ask(50000, kAlice, SVC_QUERY_HOSTS));
    routes.EndAnswer();
    routes.BeginAnswer(Ask(50001, kBob, SVC_QUERY_HOSTS));
    routes.EndAnswer();
    // Sent outside an answer, the list still reaches both askers in the order they asked, Bob too,
    // although he may not change settings.
    EXPECT_EQ(routes.Ports(QUERY_PORT), (std::vector<std::uint16_t>{50000, 50001}));
    // The first send used up the remembered askers.
    EXPECT_TRUE(routes.Ports(QUERY_PORT).empty());
}

}  // namespace
