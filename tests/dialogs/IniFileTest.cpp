/*
 * Pins down the rules for reading INI files: how names match, how values are trimmed, unquoted and
 * cut, and when the default is used. Two tables run through GetPrivateProfileString and
 * GetPrivateProfileInt, with each case written to a real file first. Further tests cover paths
 * that give no text, binary content and rereading after a change. The final test parses text held
 * in memory and does several lookups on that one result.
 */
#include "dialogs/IniFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

// Binary mode keeps line ends and zero bytes exactly as given, which the CRLF and NUL cases depend
// on. The stream closes on return, so a reader called next sees the whole text.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class IniFileOnDisk : public testing::Test {
protected:
    std::string Path() const { return (m_dir.path() / "CLOSEAPP.INI").string(); }
    std::string Write(const std::string& bytes) const {
        WriteFile(Path(), bytes);
        return Path();
    }

    pwtest::TempDir m_dir;
};

// Repeats a whole string, because a letter of two or three bytes does not fit the single char that
// std::string's fill constructor takes.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

struct StringCase {
    const char* name;
    // A std::string and not a char pointer, so that a case can hold a zero byte. NulEndsTheValue
    // passes its length of 18 by hand; conversion from the bare literal would stop after the 14
    // characters up to App0=ab.
    std::string file;
    // May be empty: a header of [] is a section like others and is found under the empty name.
    const char* section;
    const char* key;
    // The test passes the same marker as the default, which keeps a missing key apart from a key
    // with an empty value, where an empty string is expected.
    std::string expected;  // "<default>" when the key is missing
};

// clang-format off
const StringCase kStrings[] = {
    {"Plain",                   "[Main]\nApp0=Editor\n",           "Main", "App0", "Editor"},
    {"SectionCaseIgnored",      "[mAIN]\nApp0=Editor\n",           "Main", "App0", "Editor"},
    {"KeyCaseIgnored",          "[Main]\nAPP0=Editor\n",           "main", "app0", "Editor"},
    {"ValueCaseKept",           "[Main]\nApp0=EdItOr\n",           "Main", "App0", "EdItOr"},
    {"BlanksAroundNames",       "  [ Main ]  \n\t App0 \t= x\n",   "Main", "App0", "x"},
    {"BlanksAroundValue",       "[Main]\nApp0=  Editor  \n",       "Main", "App0", "Editor"},
    {"InnerBlanksKept",         "[Main]\nApp0=My  Editor\n",       "Main", "App0", "My  Editor"},
    {"DoubleQuotesRemoved",     "[Main]\nApp0=\" Editor \"\n",     "Main", "App0", " Editor "},
    {"SingleQuotesRemoved",     "[Main]\nApp0='Editor'\n",         "Main", "App0", "Editor"},
    {"MismatchedQuotesKept",    "[Main]\nApp0=\"Editor'\n",        "Main", "App0", "\"Editor'"},
    {"LoneQuoteKept",           "[Main]\nApp0=\"\n",               "Main", "App0", "\""},
    {"EmptyQuotes",             "[Main]\nApp0=\"\"\n",             "Main", "App0", ""},
    {"EqualsInValue",           "[Main]\nApp0=a=b\n",              "Main", "App0", "a=b"},
    {"EmptyValue",              "[Main]\nApp0=\n",                 "Main", "App0", ""},
    {"CommentIgnored",          "[Main]\n;App0=old\nApp0=new\n",   "Main", "App0", "new"},
    {"IndentedComment",         "[Main]\n  ; App0=old\n",          "Main", "App0", "<default>"},
    {"FirstKeyWins",            "[Main]\nApp0=one\napp0=two\n",    "Main", "App0", "one"},
    {"FirstSectionWins",        "[Main]\nApp0=one\n[MAIN]\nApp0=two\nApp1=x\n",
                                                                   "Main", "App0", "one"},
    {"RepeatedSectionIgnored",  "[Main]\nApp0=one\n[MAIN]\nApp1=x\n",
                                                                   "Main", "App1", "<default>"},
    {"OtherSectionNotRead",     "[Other]\nApp0=x\n[Main]\n",       "Main", "App0", "<default>"},
    {"KeyBeforeAnySection",     "App0=x\n[Main]\n",                "Main", "App0", "<default>"},
    {"LineWithoutEquals",       "[Main]\nApp0\n",                  "Main", "App0", "<default>"},
    {"Crlf",                    "[Main]\r\nApp0=Editor\r\n",       "Main", "App0", "Editor"},
    {"NoFinalNewline",          "[Main]\nApp0=Editor",             "Main", "App0", "Editor"},
    {"ByteOrderMark",           "\xEF\xBB\xBF[Main]\nApp0=x\n",    "Main", "App0", "x"},
    {"EmptySectionName",        "[]\nFileNumber=2\n",              "",     "FileNumber", "2"},
    {"UnclosedSectionHeader",   "[Main\nApp0=x\n",                 "Main", "App0", "x"},
    {"NulEndsTheValue",         std::string("[Main]\nApp0=ab\0cd\n", 18), "Main", "App0", "ab"},
    {"ValueCutTo255",           "[Main]\nApp0=" + std::string(300, 'v') + "\n",
                                                                   "Main", "App0", std::string(255, 'v')},
    {"LettersOfTwoBytesCountOnce", "[Main]\nApp0=" + Repeat("\xC3\xA9", 300) + "\n",
                                                                   "Main", "App0", Repeat("\xC3\xA9", 255)},
    {"LettersOfThreeBytesCountOnce", "[Main]\nApp0=" + Repeat("\xE6\x96\x87", 255) + "\n",
                                                                   "Main", "App0", Repeat("\xE6\x96\x87", 255)},
    {"StrayBytesCountOnce",     "[Main]\nApp0=" + std::string(300, '\xE9') + "\n",
                                                                   "Main", "App0", std::string(255, '\xE9')},
    {"LongLineBeforeTheKey",    "[Main]\nJunk=" + std::string(100000, 'j') + "\nApp0=x\n",
                                                                   "Main", "App0", "x"},
    {"LongLineWithoutNewline",  "[Main]\nApp0=" + std::string(100000, 'l'),
                                                                   "Main", "App0", std::string(255, 'l')},
    {"EmptyFile",               "",                                "Main", "App0", "<default>"},
};
// clang-format on

class IniStrings : public IniFileOnDisk, public testing::WithParamInterface<StringCase> {};

// Blanks are trimmed before a matching pair of quotes is removed, so blanks inside the quotes
// survive. The first section of a name hides later ones entirely: App1 in a second [MAIN] is not
// found, even though the first lacks it.
TEST_P(IniStrings, ReadsWithThePlatformRules) {
    const StringCase& c = GetParam();
    // The cut at 255 counts letters, not bytes. 300 letters of two bytes come back as 255 letters
    // in 510 bytes, and 255 letters of three bytes stay whole at 765. A stray byte that forms no
    // valid letter counts as one.
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, "<default>", Write(c.file)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(IniFile, IniStrings, testing::ValuesIn(kStrings),
                         [](const auto& info) { return info.param.name; });

struct IntCase {
    const char* name;
    const char* value;  // nullptr: the key is missing
    int expected;
};

// clang-format off
const IntCase kInts[] = {
    {"Plain",              "12",            12},
    {"Negative",           "-5",            -5},
    {"PlusSign",           "+7",            7},
    {"BlanksAround",       "  3  ",         3},
    {"LeadingDigitsOnly",  "12abc",         12},
    {"NoDigits",           "abc",           0},
    {"Empty",              "",              0},
    {"Quoted",             "\"4\"",         4},
    {"HexIsNotRead",       "0x10",          0},
    {"Largest",            "2147483647",    INT_MAX},
    {"ClampedHigh",        "99999999999",   INT_MAX},
    {"Smallest",           "-2147483648",   INT_MIN},
    {"ClampedLow",         "-99999999999",  INT_MIN},
    {"Missing",            nullptr,         42},
};
// clang-format on

class IniInts : public IniFileOnDisk, public testing::WithParamInterface<IntCase> {};

// The default stands for a missing key only. A value that is present but has no leading digits,
// such as abc or an empty one, gives 0 and not 42. In 0x10 reading stops at the x, which also
// gives 0. Values beyond the int range are clamped to its ends instead of wrapping.
TEST_P(IniInts, LeadingDecimalDigitsWithDefaultWhenMissing) {
    const IntCase& c = GetParam();
    // The section is written in every case, so a null value leaves out the key alone.
    std::string file = "[Main]\n";
    if (c.value != nullptr) {
        file += std::string("AppNumber=") + c.value + "\n";
    }
    EXPECT_EQ(GetPrivateProfileInt("Main", "AppNumber", 42, Write(file)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(IniFile, IniInts, testing::ValuesIn(kInts),
                         [](const auto& info) { return info.param.name; });

TEST_F(IniFileOnDisk, MissingFileReadsAsEmpty) {
    EXPECT_EQ(GetPrivateProfileInt("Main", "AppNumber", 7, Path()), 7);
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "dflt", Path()), "dflt");
}

// The path exists but holds no readable text; the result is the default, as for a missing file.
TEST_F(IniFileOnDisk, DirectoryInTheFilesPlaceReadsAsEmpty) {
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "dflt", m_dir.str()), "dflt");
}

// No file is written, so the default itself is returned, and it passes through the same limit: 400
// letters become 255.
TEST_F(IniFileOnDisk, DefaultIsCutLikeAValue) {
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", std::string(400, 'd'), Path()),
              std::string(255, 'd'));
}

TEST_F(IniFileOnDisk, BinaryFileDoesNotCrashAndFindsNothing) {
    std::string bytes;
    for (int round = 0; round < 64; ++round) {
        for (int b = 0; b < 256; ++b) {
            // Replaces the two characters that could form a section header or a key. The 64 rounds
            // give 16384 bytes, with zero bytes and line ends among them, in which no lookup can
            // succeed.
            bytes.push_back(static_cast<char>(b == '[' || b == '=' ? 0xFF : b));
        }
    }
    const std::string path = Write(bytes);
    EXPECT_EQ(GetPrivateProfileInt("Main", "AppNumber", -3, path), -3);
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "none", path), "none");
}

TEST_F(IniFileOnDisk, EveryCallReadsTheFileAfresh) {
    const std::string path = Write("[Main]\nApp0=first\n");
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "", path), "first");
    Write("[Main]\nApp0=second, a longer text\n");
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "", path), "second, a longer text");
    // The section remains but its key is gone, so the default has to appear and not the text read
    // before.
    Write("[Main]\n");
    EXPECT_EQ(GetPrivateProfileString("Main", "App0", "gone", path), "gone");
}

// Parse takes the text itself, so several lookups share one reading and see the same content,
// unlike the calls above that take a path.
TEST(IniFileParse, LookupAfterOneReading) {
    const IniFile ini = IniFile::Parse("[Editor]\r\nFileNumber=2\r\nFile0=a\r\nFile1=b\r\n");
    EXPECT_EQ(ini.GetInt("editor", "filenumber", 0), 2);
    EXPECT_EQ(ini.GetString("EDITOR", "FILE1", ""), "b");
    // Find returns null for a missing key and for a missing section alike, so a caller must test
    // the pointer before using it.
    EXPECT_EQ(ini.Find("Editor", "File2"), nullptr);
    EXPECT_EQ(ini.Find("Nope", "File0"), nullptr);
}

}  // namespace
