// The command line's view of NUT: UPS@HOST[:PORT], the password file, the
// ranges a host query may sweep.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "service/discovery/Ipv4Range.h"
#include "service/source/nut/NutTarget.h"
#include "tests/support/TempDir.h"

namespace {

// A text and what it must parse to. Where ok is false, the last three fields are fillers that no
// check reads.
struct TargetCase {
    const char* text;
    bool ok;
    const char* ups;
    const char* host;
    int port;
};

class NutTargetText : public testing::TestWithParam<TargetCase> {};

TEST_P(NutTargetText, ParsesNutsOwnNotation) {
    NutTarget target;
    std::string error;
    // The result is compared with ok, so a bad text that is accepted fails here as surely as a
    // good one that is refused.
    ASSERT_EQ(ParseNutTarget(GetParam().text, target, error), GetParam().ok) << error;
    if (GetParam().ok) {
        // A text without "@" leaves the UPS name empty, and one without a port yields 3493:
        // "localhost" gives "", "localhost" and 3493.
        EXPECT_EQ(target.ups, GetParam().ups);
        EXPECT_EQ(target.host, GetParam().host);
        EXPECT_EQ(target.port, GetParam().port);
    } else {
        // The message has to quote the text as it was typed, so the user can see which argument is
        // meant.
        EXPECT_NE(error.find(GetParam().text), std::string::npos) << error;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, NutTargetText, testing::Values(
    TargetCase{"ups1@192.168.1.5", true, "ups1", "192.168.1.5", 3493},
    TargetCase{"ups1@nas.local:3494", true, "ups1", "nas.local", 3494},
    TargetCase{"127.0.0.1:13493", true, "", "127.0.0.1", 13493},
    TargetCase{"localhost", true, "", "localhost", 3493},
    TargetCase{"@host", false, "", "", 0},
    TargetCase{"ups@", false, "", "", 0},
    TargetCase{"ups@host:0", false, "", "", 0},
    TargetCase{"ups@host:70000", false, "", "", 0},
    TargetCase{"ups@host:x", false, "", "", 0},
    TargetCase{"u\"p@host", false, "", "", 0},
    TargetCase{"ups@ho st", false, "", "", 0},
    TargetCase{"a@b@c", false, "", "", 0}));
// clang-format on

TEST(NutPasswordFile, OnlyTheOwnersAloneIsRead) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/pw";
    std::ofstream(path) << "s3cret word\nsecond line\n";
    std::string password, error;

    ::chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadNutPasswordFile(path, password, error));
    EXPECT_NE(error.find("others may read"), std::string::npos) << error;
    ::chmod(path.c_str(), 0620);
    // Mode 0620 gives the group write access but no read access, so being writable by others is
    // reason enough to refuse.
    EXPECT_FALSE(ReadNutPasswordFile(path, password, error));

    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(ReadNutPasswordFile(path, password, error)) << error;
    // Only the first line counts: its newline is dropped, while the space inside it is part of the
    // password.
    EXPECT_EQ(password, "s3cret word");

    // Only root can give a file away, so this part is skipped for other users. The mode is still
    // 0600 here, which leaves the owner as the one reason to refuse.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(ReadNutPasswordFile(path, password, error));
        EXPECT_NE(error.find("must belong to the user"), std::string::npos) << error;
    }

    // The file behind the link has the right mode and owner and would be accepted under its own
    // name, so the refusal must come from the link itself.
    const std::string link = dir.str() + "/link";
    std::ofstream(dir.str() + "/real") << "x\n";
    ::chmod((dir.str() + "/real").c_str(), 0600);
    ASSERT_EQ(::symlink((dir.str() + "/real").c_str(), link.c_str()), 0);
    EXPECT_FALSE(ReadNutPasswordFile(link, password, error));
    EXPECT_FALSE(ReadNutPasswordFile(dir.str() + "/missing", password, error));
    EXPECT_NE(error.find("missing"), std::string::npos);

    // An empty first line is refused; the text on the second is not taken in its place.
    std::ofstream(dir.str() + "/empty") << "\nsecond\n";
    ::chmod((dir.str() + "/empty").c_str(), 0600);
    EXPECT_FALSE(ReadNutPasswordFile(dir.str() + "/empty", password, error));
    EXPECT_FALSE(ReadNutPasswordFile(dir.str(), password, error));
}

// Both bounds belong to the range. As above, they are fillers where ok is false.
struct RangeCase {
    const char* text;
    bool ok;
    const char* first;
    const char* last;
};

class ScanRange : public testing::TestWithParam<RangeCase> {};

std::uint32_t Dotted(const char* text) {
    unsigned a, b, c, d;
    EXPECT_EQ(std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d), 4);
    return (a << 24) | (b << 16) | (c << 8) | d;
}

TEST_P(ScanRange, AtMostASlash22) {
    Ipv4Range range;
    std::string error;
    ASSERT_EQ(ParseIpv4Range(GetParam().text, range, error), GetParam().ok) << error;
    if (GetParam().ok) {
        EXPECT_EQ(range.first, Dotted(GetParam().first));
        EXPECT_EQ(range.last, Dotted(GetParam().last));
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, ScanRange, testing::Values(
    RangeCase{"198.18.5.0/24", true, "198.18.5.1", "198.18.5.254"},
    RangeCase{"198.18.5.77/24", true, "198.18.5.1", "198.18.5.254"},
    RangeCase{"10.0.0.0/22", true, "10.0.0.1", "10.0.3.254"},
    RangeCase{"203.0.113.9", true, "203.0.113.9", "203.0.113.9"},
    RangeCase{"203.0.113.8/31", true, "203.0.113.8", "203.0.113.9"},
    RangeCase{"10.0.0.0/21", false, "", ""},
    RangeCase{"10.0.0.0/8", false, "", ""},
    RangeCase{"10.0.0.0/33", false, "", ""},
    RangeCase{"10.0.0/24", false, "", ""},
    RangeCase{"host/24", false, "", ""}));
// clang-format on

TEST(SweepCandidates, PrivateSlash24sAroundTheMachineAndNamedRangesOnly) {
    EXPECT_TRUE(IsPrivateIpv4(Dotted("10.1.2.3")));
    EXPECT_TRUE(IsPrivateIpv4(Dotted("172.31.0.1")));
    EXPECT_FALSE(IsPrivateIpv4(Dotted("172.32.0.1")));
    EXPECT_TRUE(IsPrivateIpv4(Dotted("192.168.9.9")));
    EXPECT_FALSE(IsPrivateIpv4(Dotted("198.18.0.1")));
    EXPECT_FALSE(IsPrivateIpv4(Dotted("8.8.8.8")));

    Ipv4Range named;
    std::string error;
    ASSERT_TRUE(ParseIpv4Range("198.18.7.0/30", named, error));
    const std::vector<std::uint32_t> got = SweepCandidates(
        Dotted("192.168.1.20"),
        {Dotted("127.0.0.1"), Dotted("203.0.113.5"), Dotted("192.168.1.7"), Dotted("192.168.1.8")},
        {named});
    // The watched server lies in the /24 and is tried once.
    ASSERT_EQ(got.size(), 1u + 1u + 253u + 2u);
    EXPECT_EQ(got[0], Dotted("192.168.1.20"));
    EXPECT_EQ(got[1], Dotted("127.0.0.1"));
    EXPECT_EQ(got[2], Dotted("192.168.1.1"));
    EXPECT_EQ(got[got.size() - 2], Dotted("198.18.7.1"));
    EXPECT_EQ(got.back(), Dotted("198.18.7.2"));
    for (std::uint32_t a : got) {
        // Dropping the last octet compares whole /24 networks, so this rules out the machine's own
        // public address as well as its neighbours.
        EXPECT_NE(a >> 8, Dotted("203.0.113.0") >> 8) << "a public range was not named";
    }
}

}  // namespace
