/*
 * Checks how a host list datagram becomes the text rows of a list, and how an address is taken
 * back out of a row. Each case pairs raw bytes with the exact rows expected. The count field and
 * the entries sent are set separately, so the cases can make them disagree, as a damaged or
 * hostile-sized datagram would.
 */
#include "dialogs/HostList.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/dialogs/HostListBytes.h"

namespace {

using Entry = HostEntry;

// Code 6, an unread length, the count, then the entries actually sent.
std::vector<std::uint8_t> HostListDatagram(std::uint32_t count, const std::vector<Entry>& entries) {
    // The length is a senseless value on purpose: a decoder that relied on it would fail these
    // cases.
    return HostListBytes(6, count, entries, 0xDEADBEEF);
}

std::vector<Entry> ManyEntries(int n) {
    std::vector<Entry> entries;
    for (int i = 0; i < n; ++i) {
        entries.push_back(
            {3, {10, 0, static_cast<std::uint8_t>(i / 256), static_cast<std::uint8_t>(i % 256)}});
    }
    return entries;
}

struct HostListCase {
    const char* name;
    std::vector<std::uint8_t> datagram;
    std::vector<std::string> rows;
};

std::vector<std::string> ManyRows(int n) {
    std::vector<std::string> rows;
    for (int i = 0; i < n; ++i) {
        rows.push_back("(?) 10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    return rows;
}

std::vector<HostListCase> Cases() {
    // 12 header bytes and 150 entries of 8 make 1212 bytes. Of the first 1032, 1020 are left for
    // entries, which is 127 whole ones and half of another, hence 127 rows.
    std::vector<std::uint8_t> oversized = HostListDatagram(200, ManyEntries(150));
    return {
        {"KindsOneFiveTwoGiveTwoRows",
         HostListDatagram(3, {{1, {192, 168, 0, 10}}, {5, {1, 2, 3, 4}}, {2, {10, 0, 0, 2}}}),
         {"(S) 192.168.0.10", "(N) 10.0.0.2"}},
        {"KindThreeIsAQuestionMark", HostListDatagram(1, {{3, {10, 0, 0, 7}}}), {"(?) 10.0.0.7"}},
        {"NumbersWithoutLeadingZeros",
         HostListDatagram(1, {{1, {255, 0, 9, 100}}}),
         {"(S) 255.0.9.100"}},
        {"CountZeroGivesNoRows", HostListDatagram(0, {{1, {1, 1, 1, 1}}}), {}},
        {"CountAboveTheEntriesSent",
         HostListDatagram(9, {{1, {1, 1, 1, 1}}, {2, {2, 2, 2, 2}}}),
         {"(S) 1.1.1.1", "(N) 2.2.2.2"}},
        {"CountBelowTheEntriesSent",
         HostListDatagram(1, {{1, {1, 1, 1, 1}}, {2, {2, 2, 2, 2}}}),
         {"(S) 1.1.1.1"}},
        {"CountAbove127StopsAt127", HostListDatagram(0xFFFFFFFF, ManyEntries(127)), ManyRows(127)},
        {"BytesPast1032AreIgnored", oversized, ManyRows(127)},
        {"NegativeAndHugeKindsSkipped",
         HostListDatagram(3, {{-1, {1, 1, 1, 1}}, {0x10001, {2, 2, 2, 2}}, {2, {3, 3, 3, 3}}}),
         {"(N) 3.3.3.3"}},
        {"DatagramShorterThanTheCount", {6, 0, 0, 0, 0, 0}, {}},
        {"EmptyDatagram", {}, {}},
        {"EntryCutInTheMiddle",
         [] {
             auto bytes = HostListDatagram(1, {{1, {9, 8, 7, 6}}});
             bytes.resize(bytes.size() - 2);
             return bytes;
         }(),
         {"(S) 9.8.0.0"}},
    };
}

class HostListDecoding : public testing::TestWithParam<HostListCase> {};

TEST_P(HostListDecoding, RowsInEntryOrder) {
    EXPECT_EQ(HostListRows(GetParam().datagram), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(HostList, HostListDecoding, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(HostList, RowTextAfterItsFirstFourCharactersIsTheAddress) {
    EXPECT_EQ(HostFromRow("(?) 10.0.0.7"), "10.0.0.7");
    EXPECT_EQ(HostFromRow("(S) 192.168.0.10"), "192.168.0.10");
    EXPECT_EQ(HostFromRow("(S) "), "");
    // Shorter than the four-character prefix: the result is empty, where a bare substr(4) would
    // throw.
    EXPECT_EQ(HostFromRow("ab"), "");
}

}  // namespace
