// What the service says about other accounts' sockets beside its port: one
// line when an account appears there, one when it is gone, nothing while
// nothing changes; and the accounts in its status line.
#include "service/systemd/ServicePortWatch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Fixed names in place of the machine's account database, so the expected texts hold on any
// system. An unlisted uid such as 4242 becomes "uid 4242".
std::string NameOf(uid_t uid) {
    return uid == 33 ? "www-data" : uid == 65534 ? "nobody" : "uid " + std::to_string(uid);
}

struct ChangeCase {
    const char* name;
    std::set<uid_t> before;
    std::set<uid_t> now;
    std::vector<std::string> says;  // in order, each an event log record too
};

class PortNeighbourChanges : public testing::TestWithParam<ChangeCase> {};

// The sizes are asserted first because the loop indexes both lists. Each expected text need only
// occur within the report, but the order counts: when 33 gives way to 65534, the arrival is
// reported before the departure.
TEST_P(PortNeighbourChanges, AreSaidOnceEach) {
    const ChangeCase& c = GetParam();
    const std::vector<ServicePortWatch::Report> reports =
        ServicePortWatch::Changes(c.before, c.now, NameOf);
    ASSERT_EQ(reports.size(), c.says.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_NE(reports[i].text.find(c.says[i]), std::string::npos) << reports[i].text;
        EXPECT_TRUE(reports[i].eventLog) << reports[i].text;
    }
}

// Fragments to search for, not whole messages. They spell out the port number, so a change of port
// has to be made here as well.
const char* const kWwwDataCame = "Port 13012 is held beside this service by the account 'www-data'";
const char* const kNobodyCame = "Port 13012 is held beside this service by the account 'nobody'";
const char* const kWwwDataWent = "The account 'www-data' no longer holds port 13012 beside this";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, PortNeighbourChanges, testing::Values(
    ChangeCase{"NobodyBeside",          {},          {},              {}},
    ChangeCase{"AnAccountAppears",      {},          {33},            {kWwwDataCame}},
    ChangeCase{"ItStaysSilently",       {33},        {33},            {}},
    ChangeCase{"ItIsGone",              {33},        {},              {kWwwDataWent}},
    ChangeCase{"OneGoesAnotherComes",   {33},        {65534},         {kNobodyCame, kWwwDataWent}},
    ChangeCase{"ASecondAccountJoins",   {33},        {33, 65534},     {kNobodyCame}},
    ChangeCase{"AnAccountWithoutName",  {},          {4242},
               {"held beside this service by the account 'uid 4242'"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PortNeighbourStatus, NamesEveryAccountBesideThePort) {
    // Nobody beside the port gives no text at all, not an empty list. Otherwise the text starts
    // with a semicolon, ready to follow other status text.
    EXPECT_EQ(ServicePortWatch::StatusText({}, NameOf), "");
    EXPECT_EQ(ServicePortWatch::StatusText({33}, NameOf),
              "; port 13012 also held by the account 'www-data'");
    // Two holders switch the wording to the plural, with each name in its own quotes and the lower
    // uid first.
    EXPECT_EQ(ServicePortWatch::StatusText({33, 65534}, NameOf),
              "; port 13012 also held by the accounts 'www-data', 'nobody'");
}

}  // namespace
