// upsd's reply lines: words, quotes and escapes, the kinds of reply, and the
// line gathering that guards against a peer that never ends a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/source/nut/NutReplyParser.h"
#include "service/source/nut/NutStatus.h"

namespace {

// One line to split and the outcome expected. Rows with ok false end inside an open quote or on a
// backslash with nothing to escape; their words stay empty because nothing compares them.
struct SplitCase {
    const char* line;
    bool ok;
    std::vector<std::string> words;
};

class NutWords : public testing::TestWithParam<SplitCase> {};

// Quotes group characters without ending a word, so a"b c"d gives the single word "ab cd", while
// "" gives an empty word that still counts. A blank line is a success with no words, not an error.
TEST_P(NutWords, SplitLikeUpsd) {
    std::vector<std::string> words;
    EXPECT_EQ(SplitNutWords(GetParam().line, words), GetParam().ok);
    // After a failed split the content of words is left open, so callers must look at the result
    // first.
    if (GetParam().ok) {
        EXPECT_EQ(words, GetParam().words);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, NutWords, testing::Values(
    SplitCase{"VAR ups1 ups.status \"OL CHRG\"", true, {"VAR", "ups1", "ups.status", "OL CHRG"}},
    SplitCase{"VAR u d \"say \\\"hi\\\" \\\\ bye\"", true, {"VAR", "u", "d", "say \"hi\" \\ bye"}},
    SplitCase{"UPS ups1 \"\"", true, {"UPS", "ups1", ""}},
    SplitCase{"  OK   \t Goodbye ", true, {"OK", "Goodbye"}},
    SplitCase{"a\"b c\"d", true, {"ab cd"}},
    SplitCase{"", true, {}},
    SplitCase{"VAR ups1 x \"open", false, {}},
    SplitCase{"VAR ups1 x \"end\\", false, {}},
    SplitCase{"trailing\\", false, {}}));
// clang-format on

TEST(NutReply, KindsAndFields) {
    std::optional<NutReply> r = ParseNutReply("VAR ups1 battery.charge \"87\"");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::Var);
    EXPECT_EQ(r->ups, "ups1");
    EXPECT_EQ(r->name, "battery.charge");
    EXPECT_EQ(r->value, "87");

    r = ParseNutReply("ERR DATA-STALE");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::Error);
    EXPECT_EQ(r->error, "DATA-STALE");

    // The quoted description of a UPS reply lands in value, with its escapes already undone.
    r = ParseNutReply("UPS ups2 \"Back room \\\"B\\\"\"");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::Ups);
    EXPECT_EQ(r->ups, "ups2");
    EXPECT_EQ(r->value, "Back room \"B\"");

    // list holds what follows BEGIN LIST or END LIST, joined by spaces, so it can carry the UPS
    // name as well as the kind of list.
    r = ParseNutReply("BEGIN LIST VAR ups1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::BeginList);
    EXPECT_EQ(r->list, "VAR ups1");
    r = ParseNutReply("END LIST UPS");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::EndList);
    EXPECT_EQ(r->list, "UPS");

    r = ParseNutReply("OK Goodbye");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::Ok);
    // A well-formed reply with an unlisted first word is still a reply, of kind Other; an empty
    // result is kept for damaged lines.
    r = ParseNutReply("NUMLOGINS ups1 1");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, NutReplyKind::Other);

    // Lines that lack what their kind needs, or are damaged.
    for (const char* bad : {"", "   ", "ERR", "VAR ups1 x", "VAR ups1", "UPS", "VAR \"\" x \"1\"",
                            "VAR u x \"unterminated"}) {
        // The right number of words is not enough: VAR "" x "1" has all four, but its UPS name is
        // empty.
        EXPECT_FALSE(ParseNutReply(bad)) << bad;
    }
}

// The value has a space, quotes and a backslash, the characters that would split it or vanish if
// sent bare.
TEST(NutReply, QuoteReadsBackAsOneWord) {
    const std::string value = "pa ss \"w\\ord\"";
    std::vector<std::string> words;
    ASSERT_TRUE(SplitNutWords("PASSWORD " + NutQuote(value), words));
    EXPECT_EQ(words, (std::vector<std::string>{"PASSWORD", value}));
}

TEST(NutLineBuffer, LinesAcrossReadsAndCarriageReturns) {
    NutLineBuffer buffer;
    EXPECT_TRUE(buffer.Append("OK\r\nVAR u ups.st"));
    EXPECT_EQ(buffer.Next(), "OK");
    // The unfinished second line is held back, not dropped, until its newline arrives in a later
    // read.
    EXPECT_FALSE(buffer.Next());
    EXPECT_TRUE(buffer.Partial());
    EXPECT_TRUE(buffer.Append("atus \"OL\"\n\n"));
    EXPECT_EQ(buffer.Next(), "VAR u ups.status \"OL\"");
    // The second newline ends an empty line, which comes out as an empty string; only the empty
    // optional means that no line is ready.
    EXPECT_EQ(buffer.Next(), "");
    EXPECT_FALSE(buffer.Next());
    EXPECT_FALSE(buffer.Partial());
}

TEST(NutLineBuffer, AnEndlessLineIsRefusedWithoutKeepingIt) {
    NutLineBuffer buffer(100);
    const std::string chunk(60, 'x');
    EXPECT_TRUE(buffer.Append(chunk));
    EXPECT_FALSE(buffer.Next());
    // 60 + 60 = 120 characters without a newline pass the limit of 100.
    EXPECT_FALSE(buffer.Append(chunk));
    EXPECT_TRUE(buffer.Overflowed());
    // Overflow is lasting: even a newline does not bring the buffer back into use.
    EXPECT_FALSE(buffer.Append("\n"));
    EXPECT_FALSE(buffer.Next());

    // Too long also when its end came in the same read.
    NutLineBuffer other(100);
    // Append accepts this read, and the 150-character line is found only when Next reaches it. The
    // OK before it is still delivered, the one after it is not.
    EXPECT_TRUE(other.Append("OK\n" + std::string(150, 'y') + "\nOK\n"));
    EXPECT_EQ(other.Next(), "OK");
    EXPECT_FALSE(other.Next());
    EXPECT_TRUE(other.Overflowed());
}

// The flags are independent: "FSD OB LB" sets three at once. empty means no words at all, so
// unknown words such as "OLD OBX" leave it false too.
struct StatusCase {
    const char* text;
    bool online, onBattery, lowBattery, forcedShutdown, waiting, empty;
};

class NutStatusWords : public testing::TestWithParam<StatusCase> {};

TEST_P(NutStatusWords, WholeWordsOnly) {
    const NutStatus s = ParseNutStatus(GetParam().text);
    const StatusCase& c = GetParam();
    EXPECT_EQ(s.online, c.online);
    EXPECT_EQ(s.onBattery, c.onBattery);
    EXPECT_EQ(s.lowBattery, c.lowBattery);
    EXPECT_EQ(s.forcedShutdown, c.forcedShutdown);
    EXPECT_EQ(s.waiting, c.waiting);
    EXPECT_EQ(s.empty, c.empty);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, NutStatusWords, testing::Values(
    StatusCase{"OL", true, false, false, false, false, false},
    StatusCase{"OB DISCHRG LB", false, true, true, false, false, false},
    StatusCase{"FSD OB LB", false, true, true, true, false, false},
    StatusCase{"WAIT", false, false, false, false, true, false},
    StatusCase{"OLD OBX LBB CHRG", false, false, false, false, false, false},
    StatusCase{"  ", false, false, false, false, false, true},
    StatusCase{"", false, false, false, false, false, true}));
// clang-format on

}  // namespace
