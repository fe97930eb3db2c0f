// The byte reader and the archive string: every prefix form, the wide form,
// and prefixes or lengths that run past the end of the image.
#include <clocale>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/ArchiveReader.h"
#include "tests/eventlog/ImageBytes.h"

namespace {

using pwtest::Bytes;

// Appends count copies of c to a prefix that is already encoded. The two are not checked against
// each other, and the cases that run past the end use this: ShortOneMissing announces 254
// characters and supplies 253.
Bytes Prefixed(Bytes prefix, size_t count, char c) {
    prefix.insert(prefix.end(), count, static_cast<uint8_t>(c));
    return prefix;
}

// Wide characters: each ASCII char c as the two bytes c 00.
Bytes WidePrefixed(Bytes prefix, size_t count, char c) {
    for (size_t i = 0; i < count; ++i) {
        prefix.push_back(static_cast<uint8_t>(c));
        prefix.push_back(0);
    }
    return prefix;
}

// The seven bytes are used up in steps: a dword leaves three, so a second dword fails; a word
// leaves one, so a second word and a two-byte view fail; a one-byte view takes the last. Each
// successful read after a failed one shows that the failure did not move the position.
TEST(ArchiveReader, ReadsLittleEndianAndFailsWithoutTakingAnythingAtTheEnd) {
    const Bytes bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ArchiveReader ar(bytes);
    uint32_t d = 0;
    ASSERT_TRUE(ar.ReadDword(d));
    EXPECT_EQ(d, 0x04030201u);
    EXPECT_FALSE(ar.ReadDword(d));
    EXPECT_EQ(ar.Position(), 4u);  // a failed read takes nothing
    uint16_t w = 0;
    ASSERT_TRUE(ar.ReadWord(w));
    EXPECT_EQ(w, 0x0605);
    EXPECT_FALSE(ar.ReadWord(w));
    std::span<const uint8_t> view;
    EXPECT_FALSE(ar.ReadBytes(2, view));
    ASSERT_TRUE(ar.ReadBytes(1, view));
    EXPECT_EQ(view[0], 0x07);
    uint8_t b = 0;
    EXPECT_FALSE(ar.ReadByte(b));
    // A read of zero bytes succeeds even at the end, which an empty string in last place depends
    // on.
    EXPECT_TRUE(ar.ReadBytes(0, view));
    EXPECT_EQ(ar.Remaining(), 0u);
}

// One case of the length prefix. A byte up to 0xFE is the length itself; 0xFF means a word
// follows, and a word of 0xFFFF means a dword follows. The word 0xFFFE marks wide text, after
// which the length starts again from its byte form. A narrow word length therefore ends at 65533,
// and 65534 needs the dword form. consumed counts prefix and text: WideWordForm300 takes 6 + 2 *
// 300 = 606 bytes.
struct StringCase {
    const char* name;
    Bytes bytes;
    ArchiveError error;
    std::string text;  // expected text when the read succeeds
    size_t consumed;   // bytes taken by a successful read
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StringCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const StringCase kStringCases[] = {
    {"Empty",                {0x00}, ArchiveError::None, "", 1},
    {"ShortForm254",         Prefixed({0xFE}, 254, 'a'), ArchiveError::None, std::string(254, 'a'), 255},
    {"WordForm255",          Prefixed({0xFF, 0xFF, 0x00}, 255, 'b'), ArchiveError::None,
                             std::string(255, 'b'), 258},
    {"WordForm65533",        Prefixed({0xFF, 0xFD, 0xFF}, 65533, 'c'), ArchiveError::None,
                             std::string(65533, 'c'), 65536},
    {"DwordForm65534",       Prefixed({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}, 65534, 'd'),
                             ArchiveError::None, std::string(65534, 'd'), 65541},
    {"DwordForm70000",       Prefixed({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}, 70000, 'e'),
                             ArchiveError::None, std::string(70000, 'e'), 70007},
    {"DwordFormOfShortText", {0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 'h', 'i', 'x'}, ArchiveError::None,
                             "hi", 9},
    {"TrailingBytesStay",    {0x02, 'o', 'k', 'z', 'z'}, ArchiveError::None, "ok", 3},
    {"WideShort",            WidePrefixed({0xFF, 0xFE, 0xFF, 0x02}, 2, 'w'), ArchiveError::None,
                             "ww", 8},
    {"WideWordForm300",      WidePrefixed({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}, 300, 'x'),
                             ArchiveError::None, std::string(300, 'x'), 606},
    // After the wide marker the word 0xFFFE is a plain length.
    {"WideWordFFFEIsLength", WidePrefixed({0xFF, 0xFE, 0xFF, 0xFF, 0xFE, 0xFF}, 65534, 'y'),
                             ArchiveError::None, std::string(65534, 'y'), 6 + 2 * 65534},
    {"WideDwordForm",        WidePrefixed({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0}, 3, 'z'),
                             ArchiveError::None, "zzz", 16},
    {"WideEmpty",            {0xFF, 0xFE, 0xFF, 0x00}, ArchiveError::None, "", 4},

    {"NoPrefix",             {}, ArchiveError::EndOfData, "", 0},
    {"ShortPastEnd",         {0x05, 'a', 'b'}, ArchiveError::EndOfData, "", 0},
    {"ShortOneMissing",      Prefixed({0xFE}, 253, 'a'), ArchiveError::EndOfData, "", 0},
    {"WordCut",              {0xFF, 0x01}, ArchiveError::EndOfData, "", 0},
    {"WordPastEnd",          Prefixed({0xFF, 0x00, 0x01}, 255, 'a'), ArchiveError::EndOfData, "", 0},
    {"DwordCut",             {0xFF, 0xFF, 0xFF, 0x01, 0x00}, ArchiveError::EndOfData, "", 0},
    {"DwordNear4G",          Prefixed({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 16, 'a'),
                             ArchiveError::EndOfData, "", 0},
    {"WideMarkerOnly",       {0xFF, 0xFE, 0xFF}, ArchiveError::EndOfData, "", 0},
    {"WideOddByteCount",     {0xFF, 0xFE, 0xFF, 0x02, 'h', 0x00, 'i'}, ArchiveError::EndOfData, "", 0},
    {"WideWordPastEnd",      WidePrefixed({0xFF, 0xFE, 0xFF, 0xFF, 0x00, 0x01}, 255, 'a'),
                             ArchiveError::EndOfData, "", 0},
    // 0x80000000 characters are 2^32 bytes: a 32-bit product would wrap to 0.
    {"WideLengthWrapsIn32Bits", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80},
                             ArchiveError::EndOfData, "", 0},
    {"WideDwordNear4G",      WidePrefixed({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                          8, 'a'), ArchiveError::EndOfData, "", 0},
};
// clang-format on

class ArchiveStringRead : public testing::TestWithParam<StringCase> {};

TEST_P(ArchiveStringRead, GivesTextOrEndOfData) {
    const StringCase& c = GetParam();
    ArchiveReader ar(c.bytes);
    // The starting text proves that a failed read leaves the caller's string untouched, with no
    // partial text in it.
    std::string text = "unchanged";
    const ArchiveError error = ReadArchiveString(ar, text);
    // A wrong result ends the test here, so the branches below always run against the expectations
    // of the matching kind of case. The position is checked after a success alone.
    ASSERT_EQ(error, c.error);
    if (error == ArchiveError::None) {
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ar.Position(), c.consumed);
    } else {
        EXPECT_EQ(text, "unchanged");
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ArchiveStringRead, testing::ValuesIn(kStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Switches the character type of the C locale for one test.
class UnderLocale {
public:
    // setlocale with a null name just queries. The string it returns may be overwritten by the
    // next call, so it is copied into m_old before the body switches the locale.
    explicit UnderLocale(const char* name) : m_old(std::setlocale(LC_CTYPE, nullptr)) {
        // A failed setlocale returns null and changes nothing, so the destructor is harmless then.
        // The locale belongs to the whole process, which is why it must be put back before other
        // tests run.
        m_ok = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~UnderLocale() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

TEST(ArchiveStringWide, IsConvertedToUtf8UnderAUtf8Locale) {
    UnderLocale locale("C.UTF-8");
    if (!locale.ok()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // "é€" then U+1F600 as a surrogate pair.
    const Bytes bytes{0xFF, 0xFE, 0xFF, 0x04, 0xE9, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
    // The length 4 counts 16-bit units, not characters: E9 00 is U+00E9, AC 20 is U+20AC, and D83D
    // with DE00 form U+1F600. In UTF-8 these take 2, 3 and 4 bytes.
    ArchiveReader ar(bytes);
    std::string text;
    ASSERT_EQ(ReadArchiveString(ar, text), ArchiveError::None);
    EXPECT_EQ(text, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(ArchiveStringWide, BrokenSurrogatesBecomeQuestionMarks) {
    UnderLocale locale("C.UTF-8");
    if (!locale.ok()) {
        GTEST_SKIP() << "no C.UTF-8 locale";
    }
    // 'a', a lone low surrogate, 'b', a high surrogate with nothing after it.
    const Bytes bytes{0xFF, 0xFE, 0xFF, 0x04, 'a', 0x00, 0x00, 0xDC, 'b', 0x00, 0x3D, 0xD8};
    ArchiveReader ar(bytes);
    std::string text;
    ASSERT_EQ(ReadArchiveString(ar, text), ArchiveError::None);
    // Each unpaired surrogate becomes one question mark and its neighbours survive, so four units
    // give four characters and the read still counts as a success. The last unit is a high
    // surrogate at the very end, where there is no second half to look at.
    EXPECT_EQ(text, "a?b?");
}

}  // namespace
