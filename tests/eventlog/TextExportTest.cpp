// The text form of the event log: file names, cell texts, lines and cuts.
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/CEventRecord.h"
#include "eventlog/EventRowFormat.h"
#include "eventlog/TextExport.h"
#include "tests/support/TempDir.h"

namespace {

struct NameCase {
    const char* name;
    const char* chosen;
    const char* written;
};

// clang-format off
const NameCase kNameCases[] = {
    {"Plain",            "log",         "log.txt"},
    {"MixedCaseTxtKept", "log.TxT",     "log.TxT"},
    {"UpperTxtKept",     "LOG.TXT",     "LOG.TXT"},
    {"TxtNotLast",       "log.txt.bak", "log.txt.bak.txt"},
    {"OneLetter",        "a",           "a.txt"},
    {"ThreeLetters",     "txt",         "txt.txt"},
    {"ExactlyDotTxt",    ".txt",        ".txt"},
    {"TxtWithoutDot",    "logtxt",      "logtxt.txt"},
    {"OtherExtension",   "log.csv",     "log.csv.txt"},
};
// clang-format on

class ExportName : public testing::TestWithParam<NameCase> {};

// Only the last four characters decide, in any case, so "log.txt.bak" still gets an ending while
// ".txt" alone is kept. Names shorter than the ending, such as "a", are covered too.
TEST_P(ExportName, EndsInTxt) {
    EXPECT_EQ(ExportFileName(GetParam().chosen), GetParam().written);
    // The folder itself ends in .TXT, which must neither count as the file's ending nor be
    // changed.
    EXPECT_EQ(ExportFilePath(std::filesystem::path("/some/folder.TXT") / GetParam().chosen),
              std::filesystem::path("/some/folder.TXT") / GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Names, ExportName, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cells are joined by three and seven spaces and are not padded. An empty address therefore
// leaves ten spaces between "t" and "second", and the columns do not line up for short cells.
TEST(ExportText, HeaderAndRowsUseTheFixedSpacingAndCrLf) {
    EXPECT_EQ(BuildExportText({}), "   Time               Host address        Description\r\n");
    EXPECT_EQ(BuildExportText(
                  {{"2006/01/02 03:04:05", "192.168.1.10", "AC Failure"}, {"t", "", "second"}}),
              "   Time               Host address        Description\r\n"
              "2006/01/02 03:04:05   192.168.1.10       AC Failure\r\n"
              "t          second\r\n");
}

// The limit counts UTF-8 characters, not bytes: 97 letters, one two-byte character and "t" make 99
// characters in 100 bytes. A cut must not split a character.
TEST(ExportText, CellsAreCutTo99Characters) {
    const std::string a98(98, 'a');
    const std::string a97(97, 'a');
    const std::string eAcute = "\xC3\xA9";
    const std::string smile = "\xF0\x9F\x98\x80";
    std::string eAcutes99;
    for (int i = 0; i < 99; ++i) {
        eAcutes99 += eAcute;
    }
    struct Cut {
        const char* name;
        std::string cell;
        std::string kept;
    };
    const std::vector<Cut> cuts{
        {"Exactly99", std::string(99, 'x'), std::string(99, 'x')},
        {"Longer", std::string(150, 'x'), std::string(99, 'x')},
        {"TwoByteCharIsOne", a97 + eAcute + "tail", a97 + eAcute + "t"},
        {"TwoByteCharIs99th", a98 + eAcute, a98 + eAcute},
        {"FourByteCharIsOne", a97 + smile + "tail", a97 + smile + "t"},
        {"AllTwoByteChars", eAcutes99 + eAcute + eAcute, eAcutes99},
        // A stray continuation byte counts as a character of its own.
        {"StrayByte", "\x80" + a98 + "zz", "\x80" + a98},
        {"Empty", "", ""},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        // The same cell goes into all three columns, so the cut is checked for each of them.
        EXPECT_EQ(ExportRowLine({c.cell, c.cell, c.cell}),
                  c.kept + "   " + c.kept + "       " + c.kept + "\r\n");
    }
}

TEST(ExportText, LineEndIsDroppedForPaper) {
    EXPECT_EQ(WithoutLineEnd("abc\r\n"), "abc");
    // Text without a line end passes through unchanged.
    EXPECT_EQ(WithoutLineEnd("abc"), "abc");
    EXPECT_EQ(WithoutLineEnd("\r\n"), "");
}

class EventRowTexts : public testing::Test {
protected:
    void SetUp() override { tzset(); }
    void TearDown() override {
        // Dropped by hand because members are destroyed only after TearDown, too late for the
        // tzset call that makes the C library read TZ again.
        m_tz.reset();
        tzset();
    }
    void SetZone(const char* zone) {
        // The old override must go first. With the assignment alone, the new object would be built
        // before the old one is destroyed.
        m_tz.reset();
        m_tz = std::make_unique<pwtest::ScopedEnv>("TZ", zone);
        tzset();
    }

private:
    std::unique_ptr<pwtest::ScopedEnv> m_tz;
};

TEST_F(EventRowTexts, TimeIsLocalTime) {
    SetZone("UTC0");
    EXPECT_EQ(FormatEventTime(1136171045), "2006/01/02 03:04:05");
    EXPECT_EQ(FormatEventTime(0), "1970/01/01 00:00:00");
    // Times before 1970 are negative and valid; -1 is the second before the epoch.
    EXPECT_EQ(FormatEventTime(-1), "1969/12/31 23:59:59");
    EXPECT_EQ(FormatEventTime(INT32_MAX), "2038/01/19 03:14:07");
    // In a POSIX TZ string the sign is reversed: -9 means nine hours ahead of UTC, so 03:04:05
    // becomes 12:04:05.
    SetZone("JST-9");
    EXPECT_EQ(FormatEventTime(1136171045), "2006/01/02 12:04:05");
}

TEST_F(EventRowTexts, AddressIsDottedFirstOctetFirst) {
    EXPECT_EQ(FormatHostAddress(HostAddressFromOctets(192, 168, 1, 10)), "192.168.1.10");
    EXPECT_EQ(FormatHostAddress(HostAddressFromOctets(10, 0, 0, 1)), "10.0.0.1");
    EXPECT_EQ(FormatHostAddress(0), "0.0.0.0");
    EXPECT_EQ(FormatHostAddress(0xFFFFFFFF), "255.255.255.255");
}

TEST_F(EventRowTexts, RowCellsAreTimeAddressDescription) {
    SetZone("UTC0");
    const CEventRecord r{1136171045, "AC Failure", HostAddressFromOctets(192, 168, 1, 10)};
    EXPECT_EQ(FormatEventRow(r),
              (EventRowCells{"2006/01/02 03:04:05", "192.168.1.10", "AC Failure"}));
    // The length 10 keeps the NUL and the text behind it in the record; the cell ends at the NUL
    // and shows "AC".
    const CEventRecord nul{0, std::string("AC\0Failure", 10), 0};
    EXPECT_EQ(FormatEventRow(nul)[2], "AC");
}

}  // namespace
