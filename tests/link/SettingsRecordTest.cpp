/*
 * Checks the 280-byte settings record and the helpers that turn its values into what a user reads
 * and types. The record is a plain byte array: DecodeReply fills it from byte 8 of a reply, the
 * getters and setters work on fixed offsets within it, and BuildRequest copies it back out. Many
 * tests therefore write or inspect bytes() directly, so that a getter and setter sharing the same
 * mistake cannot hide it. The helpers convert seconds to minutes, text to host addresses, and long
 * texts to a length the setters accept. Two tests depend on process-wide state: the shared record
 * and the LC_CTYPE locale.
 */
#include "link/SettingsRecord.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "tests/support/TempDir.h"

namespace {

using Address = std::array<std::uint8_t, 4>;

std::vector<std::uint8_t> Reply(std::size_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(size, fill);
    // A reply shorter than four bytes has no room for the code and keeps the fill.
    if (size >= 4) {
        WriteInt32LE(bytes.data(), SVC_GET_SETTINGS);
    }
    return bytes;
}

// The record is shared by the whole process, so this holds only while no test run earlier in the
// same process has written to it.
TEST(SettingsRecord, ProcessWideRecordStartsAllZero) {
    SettingsRecord& record = TheSettingsRecord();
    // Both calls must return the same object, not equal copies.
    EXPECT_EQ(&record, &TheSettingsRecord());
    for (std::uint8_t byte : record.bytes()) {
        ASSERT_EQ(byte, 0);
    }
    EXPECT_EQ(HostAddressText(record.hostAddress()), "0.0.0.0");
}

// The reply's bytes 8-287 become the record; what a short reply lacks is zero.
struct DecodeCase {
    const char* name;
    std::size_t replySize;
    // The reply size less the 8 header bytes, kept between 0 and 280: 34 gives 26, which ends
    // halfway through the host address at record bytes 24-27, and 1032 gives 280.
    std::size_t filledBytes;  // record bytes taken from the reply
};

// clang-format off
const DecodeCase kDecode[] = {
    {"Empty",            0,    0},
    {"HeaderOnly",       8,    0},
    {"OneRecordByte",    9,    1},
    {"CutInsideHost",    34,   26},
    {"Exact",            288,  280},
    {"FullRequestSize",  1032, 280},
};
// clang-format on

class DecodeReply : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReply, ReplacesAllBytesAndZeroesWhatIsMissing) {
    std::vector<std::uint8_t> reply = Reply(GetParam().replySize, 0);
    // Bytes 0-7 keep the header, which must not show up in the record. From byte 8 on the pattern
    // changes at each step, so a shifted copy is noticed.
    for (std::size_t i = 8; i < reply.size(); ++i) {
        reply[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    SettingsRecord record;
    record.bytes().fill(0xEE);  // what was there before must not survive
    record.DecodeReply(reply);
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        // The condition also guards the index: reply[i + 8] is read only where the reply has that
        // byte.
        const std::uint8_t expected = i < GetParam().filledBytes ? reply[i + 8] : 0;
        ASSERT_EQ(record.bytes()[i], expected) << "record byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DecodeReply, testing::ValuesIn(kDecode),
                         [](const auto& info) { return std::string(info.param.name); });

// The 24 bytes ahead of the host address are covered by none of the setters called here. They have
// to travel from reply to request unchanged, so a record must be edited in place and not rebuilt
// from its known fields.
TEST(SettingsRecord, HeadBytesGoBackByteForByteAfterEveryFieldIsWritten) {
    std::vector<std::uint8_t> reply = Reply(288, 0);
    for (std::size_t i = 0; i < 24; ++i) {
        // Runs from 255 down to 186, so no head byte is zero and one that was cleared would be
        // noticed.
        reply[8 + i] = static_cast<std::uint8_t>(0xFF - i * 3);
    }
    SettingsRecord record;
    record.DecodeReply(reply);
    // The calls below write each field these tests know of, so a setter that strays into the head
    // is caught whichever one it is.
    record.setHostAddress({1, 2, 3, 4});
    record.setAutoSaveFiles(1);
    record.setShutdownWindows(1);
    record.setTurnOffUps(1);
    record.setAcFailDelaySec(60);
    record.setBatteryLowDelaySec(120);
    record.setUpsOffDelayIndex(3);
    record.setNotifyLeadSec(180);
    ASSERT_TRUE(record.setCommunityName("public"));
    ASSERT_TRUE(record.setRunProgramPath("/bin/true"));
    record.setRunProgram(1);
    record.setBroadcastWarnings(1);
    // The check goes through BuildRequest, so it covers the bytes as sent and not just those in
    // the record.
    const RequestBytes request = BuildRequest(SVC_PUT_SETTINGS, &record);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(request[8 + i], reply[8 + i]) << "head byte " << i;
    }
}

// Each field at its offset, little-endian.
struct FieldCase {
    const char* name;
    // Member pointers let one test body run against each field's own setter and getter.
    void (SettingsRecord::*set)(std::int32_t);
    std::int32_t (SettingsRecord::*get)() const;
    // Counted from the start of the record; in a datagram the field lies 8 bytes further on, so 28
    // becomes byte 36.
    std::size_t offset;
};

// clang-format off
const FieldCase kFlags[] = {
    {"AutoSaveFiles",     &SettingsRecord::setAutoSaveFiles,     &SettingsRecord::autoSaveFiles,     28},
    {"ShutdownWindows",   &SettingsRecord::setShutdownWindows,   &SettingsRecord::shutdownWindows,   32},
    {"TurnOffUps",        &SettingsRecord::setTurnOffUps,        &SettingsRecord::turnOffUps,        36},
    {"UpsOffDelayIndex",  &SettingsRecord::setUpsOffDelayIndex,  &SettingsRecord::upsOffDelayIndex,  48},
    {"RunProgram",        &SettingsRecord::setRunProgram,        &SettingsRecord::runProgram,        272},
    {"BroadcastWarnings", &SettingsRecord::setBroadcastWarnings, &SettingsRecord::broadcastWarnings, 276},
};
// clang-format on

class Int32Field : public testing::TestWithParam<FieldCase> {};

TEST_P(Int32Field, WritesOnlyItsFourBytesLittleEndian) {
    const FieldCase& c = GetParam();
    SettingsRecord record;
    (record.*c.set)(0x11223344);
    EXPECT_EQ((record.*c.get)(), 0x11223344);
    // The record starts as zeros, so a write outside the field's four bytes shows as a non-zero
    // byte.
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        std::uint8_t expected = 0;
        if (i >= c.offset && i < c.offset + 4) {
            // The value's bytes fall by 0x11 from the lowest up: 0x44 at the offset, then 0x33,
            // 0x22 and finally 0x44 - 0x33 = 0x11.
            expected = static_cast<std::uint8_t>(0x44 - 0x11 * (i - c.offset));
        }
        ASSERT_EQ(record.bytes()[i], expected) << "byte " << i;
    }
    (record.*c.set)(-1);
    // The flags are plain signed integers: -1 must come back as it is, neither clamped nor turned
    // into 1.
    EXPECT_EQ((record.*c.get)(), -1);
}

INSTANTIATE_TEST_SUITE_P(Fields, Int32Field, testing::ValuesIn(kFlags),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsRecord, UpsOffDelayIndexSeventeenIsSixHundredSeconds) {
    SettingsRecord record;
    // Written as a raw byte: with the other three bytes zero, the little-endian field reads 17.
    record.bytes()[48] = 17;
    // Asserted, because the value is used as an array index on the next line.
    ASSERT_EQ(record.upsOffDelayIndex(), 17);
    EXPECT_EQ(UPS_OFF_DELAYS[record.upsOffDelayIndex()], 600);
    // Storing the index that was read must not change it, even though 17 is the last of the 18
    // entries.
    record.setUpsOffDelayIndex(record.upsOffDelayIndex());
    EXPECT_EQ(record.bytes()[48], 17);
    EXPECT_EQ(UPS_OFF_DELAYS.size(), 18u);
    EXPECT_EQ(UPS_OFF_DELAYS[0], 12);
    EXPECT_EQ(UPS_OFF_DELAYS[8], 60);
    EXPECT_EQ(UPS_OFF_DELAYS[9], 120);
}

// Seconds fields are shown in whole minutes, the remainder dropped, and go
// back as minutes times 60.
struct MinutesCase {
    const char* name;
    std::uint32_t seconds;
    // Whole division, never rounded up: 59 gives 0 and 90 gives 1.
    std::uint32_t minutes;
    // What is stored after one trip through the minutes view: 90 seconds come back as 60. The
    // largest value gives 71582788 minutes, and times 60 that is 4294967280, which still fits in
    // 32 bits.
    std::uint32_t back;
};

// clang-format off
const MinutesCase kMinutes[] = {
    {"Zero",                0,          0,        0},
    {"JustUnderAMinute",    59,         0,        0},
    {"NinetySeconds",       90,         1,        60},
    {"TwoDays",             172800,     2880,     172800},
    {"LargestUnsigned",     0xFFFFFFFF, 71582788, 4294967280u},
};
// clang-format on

struct SecondsField {
    const char* name;
    // Unsigned, unlike the flag fields, so that 0xFFFFFFFF counts as a large delay and not as -1.
    void (SettingsRecord::*set)(std::uint32_t);
    std::uint32_t (SettingsRecord::*get)() const;
    std::size_t offset;
};

const SecondsField kSecondsFields[] = {
    {"AcFail", &SettingsRecord::setAcFailDelaySec, &SettingsRecord::acFailDelaySec, 40},
    {"BatteryLow", &SettingsRecord::setBatteryLowDelaySec, &SettingsRecord::batteryLowDelaySec, 44},
    {"NotifyLead", &SettingsRecord::setNotifyLeadSec, &SettingsRecord::notifyLeadSec, 52},
};

// Each of the three fields is paired with each of the five values, which makes fifteen tests.
class MinutesView_ : public testing::TestWithParam<std::tuple<SecondsField, MinutesCase>> {};

TEST_P(MinutesView_, ShowsWholeMinutesAndStoresMinutesTimesSixty) {
    const auto& [field, c] = GetParam();
    SettingsRecord record;
    for (std::size_t i = 0; i < 4; ++i) {
        // Stored byte by byte, lowest first, without the setter, so the getter is checked on its
        // own. 172800 is 0x0002A300 and is written as 00 A3 02 00.
        record.bytes()[field.offset + i] = static_cast<std::uint8_t>(c.seconds >> (8 * i));
    }
    const std::uint32_t shown = MinutesView((record.*field.get)());
    EXPECT_EQ(shown, c.minutes);
    (record.*field.set)(SecondsFromMinutes(shown));
    EXPECT_EQ((record.*field.get)(), c.back);
    for (std::size_t i = 0; i < 4; ++i) {
        // The setter is checked against the raw bytes as well, since the getter alone could cover
        // up a shared mistake in byte order.
        EXPECT_EQ(record.bytes()[field.offset + i], static_cast<std::uint8_t>(c.back >> (8 * i)));
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, MinutesView_,
                         testing::Combine(testing::ValuesIn(kSecondsFields),
                                          testing::ValuesIn(kMinutes)),
                         [](const auto& info) {
                             // Joins both names, as in AcFailZero, because test names within a
                             // suite have to be unique.
                             return std::string(std::get<0>(info.param).name) +
                                    std::get<1>(info.param).name;
                         });

TEST(SettingsRecord, HostAddressTextAndBytes) {
    SettingsRecord record;
    record.setHostAddress({0xC0, 0xA8, 0x00, 0x0A});
    // The address is kept in the order it is written: the first part, 0xC0 or 192, at record byte
    // 24 and the last, 0x0A or 10, at byte 27.
    EXPECT_EQ(record.bytes()[24], 0xC0);
    EXPECT_EQ(record.bytes()[27], 0x0A);
    EXPECT_EQ(HostAddressText(record.hostAddress()), "192.168.0.10");
    EXPECT_EQ(HostAddressText({255, 255, 255, 255}), "255.255.255.255");
    EXPECT_EQ(HostAddressText({0, 7, 10, 100}), "0.7.10.100");
}

// The classic parse: one to four parts, decimal, octal or hexadecimal, the
// last part filling the remaining bytes.
struct ParseCase {
    const char* name;
    // A std::string with an explicit length, so that a row can hold a NUL with more text behind
    // it.
    std::string text;
    bool ok;
    // Compared only when ok is true; the refused rows leave it empty.
    Address address;
};

// clang-format off
const ParseCase kParse[] = {
    {"FourParts",            "192.168.0.10",      true,  {0xC0, 0xA8, 0x00, 0x0A}},
    {"TwoParts",             "10.1",              true,  {0x0A, 0x00, 0x00, 0x01}},
    {"ThreeParts",           "1.2.3",             true,  {0x01, 0x02, 0x00, 0x03}},
    {"ThreePartsWideLast",   "1.2.65535",         true,  {0x01, 0x02, 0xFF, 0xFF}},
    {"OnePart",              "3232235530",        true,  {0xC0, 0xA8, 0x00, 0x0A}},
    {"OnePartHex",           "0xC0A8000a",        true,  {0xC0, 0xA8, 0x00, 0x0A}},
    {"OnePartLargest",       "4294967295",        true,  {0xFF, 0xFF, 0xFF, 0xFF}},
    {"Zero",                 "0",                 true,  {0, 0, 0, 0}},
    {"OctalParts",           "0300.0250.0.012",   true,  {0xC0, 0xA8, 0x00, 0x0A}},
    {"HexParts",             "0Xc0.0xA8.0x0.0xa", true,  {0xC0, 0xA8, 0x00, 0x0A}},
    {"Broadcast",            "255.255.255.255",   true,  {0xFF, 0xFF, 0xFF, 0xFF}},
    {"TrailingSpace",        "10.0.0.1 rest",     true,  {0x0A, 0x00, 0x00, 0x01}},
    {"TrailingNewline",      "10.0.0.1\n",        true,  {0x0A, 0x00, 0x00, 0x01}},
    {"EndsAtNul",            std::string("10.0.0.1\0junk", 13), true, {0x0A, 0x00, 0x00, 0x01}},
    {"Empty",                "",                  false, {}},
    {"FiveParts",            "1.2.3.4.5",         false, {}},
    {"TrailingDot",          "1.2.3.",            false, {}},
    {"EmptyPart",            "1..2",              false, {}},
    {"LeadingDot",           ".1",                false, {}},
    {"LeadingSpace",         " 1.2.3.4",          false, {}},
    {"Sign",                 "+1.2.3.4",          false, {}},
    {"Negative",             "-1",                false, {}},
    {"FirstPartTooBig",      "256.1.1.1",         false, {}},
    {"MiddlePartTooBig",     "1.256.1",           false, {}},
    {"LastOfFourTooBig",     "1.2.3.256",         false, {}},
    {"LastOfThreeTooBig",    "1.2.65536",         false, {}},
    {"LastOfTwoTooBig",      "1.16777216",        false, {}},
    {"OnePartTooBig",        "4294967296",        false, {}},
    {"HugeNumber",           "99999999999999999999999999", false, {}},
    {"OctalWithEight",       "08.1.1.1",          false, {}},
    {"HexWithoutDigits",     "0x",                false, {}},
    {"HexBadDigit",          "0x1g",              false, {}},
    {"Letters",              "a.b.c.d",           false, {}},
    {"TrailingLetter",       "1.2.3.4x",          false, {}},
    {"HostName",             "localhost",         false, {}},
};
// clang-format on

class InetAddrParse : public testing::TestWithParam<ParseCase> {};

TEST_P(InetAddrParse, ParsesClassicForms) {
    Address address{9, 9, 9, 9};
    ASSERT_EQ(ParseInetAddr(GetParam().text, address), GetParam().ok);
    if (GetParam().ok) {
        EXPECT_EQ(address, GetParam().address);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, InetAddrParse, testing::ValuesIn(kParse),
                         [](const auto& info) { return std::string(info.param.name); });

// Host text to address. Unknown names here are ones whose lookup fails
// before any query could leave the machine (a label longer than 63 bytes).
struct HostCase {
    const char* name;
    std::string text;
    // All zeros is the answer for text that neither parses nor resolves, so failure needs no
    // separate flag.
    Address address;
};

// One byte over the limit for a label. The tests below add it to names that must fail to resolve
// without network traffic.
const std::string kLongLabel(64, 'x');

// clang-format off
const HostCase kHosts[] = {
    {"DottedAddress",        "192.168.0.10",                    {0xC0, 0xA8, 0x00, 0x0A}},
    {"ShortForm",            "10.1",                            {0x0A, 0x00, 0x00, 0x01}},
    {"BroadcastResolvesToItself", "255.255.255.255",            {0xFF, 0xFF, 0xFF, 0xFF}},
    {"KnownName",            "localhost",                       {0x7F, 0x00, 0x00, 0x01}},
    {"Empty",                "",                                {0, 0, 0, 0}},
    {"UnknownName",          kLongLabel + ".example",           {0, 0, 0, 0}},
    {"VeryLongText",         std::string(5000, 'a'),            {0, 0, 0, 0}},
    {"EmbeddedNul",          std::string("local\0host", 10),    {0, 0, 0, 0}},
};
// clang-format on

class HostText : public testing::TestWithParam<HostCase> {};

TEST_P(HostText, ParsesOrResolvesOrGivesZero) {
    EXPECT_EQ(HostTextToAddress(GetParam().text), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Texts, HostText, testing::ValuesIn(kHosts),
                         [](const auto& info) { return std::string(info.param.name); });

// Each text would create the marker file if it ever reached a shell: by command substitution,
// backticks, a semicolon or a pipe.
TEST(HostText, ShellTextIsNeverRun) {
    pwtest::TempDir dir;
    const std::string marker = (dir.path() / "ran").string();
    for (const std::string& text :
         {"$(touch " + marker + ")." + kLongLabel, "`touch " + marker + "`." + kLongLabel,
          ";touch " + marker + ";" + kLongLabel, "|touch " + marker + "&" + kLongLabel}) {
        EXPECT_EQ(HostTextToAddress(text), (Address{0, 0, 0, 0})) << text;
    }
    // The zero addresses alone would not prove this, since a lookup may fail after a command has
    // run; the absent file does.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

// Texts read up to their NUL or the end of the field.
struct TextReadCase {
    const char* name;
    // Chooses the field: true for the community name, false for the program path.
    bool community;
    std::string stored;  // written raw from the field's start
    std::string read;
};

// clang-format off
const TextReadCase kTextReads[] = {
    {"CommunityEmpty",         true,  std::string(1, '\0'),               ""},
    {"CommunityShort",         true,  std::string("public\0xyz", 10),     "public"},
    {"CommunityFillsField",    true,  std::string(16, 'c'),               std::string(16, 'c')},
    {"PathShort",              false, std::string("/usr/bin/x\0y", 12),   "/usr/bin/x"},
    {"PathFillsField",         false, std::string(200, 'p'),              std::string(200, 'p')},
};
// clang-format on

class TextRead : public testing::TestWithParam<TextReadCase> {};

TEST_P(TextRead, StopsAtNulOrFieldEnd) {
    const TextReadCase& c = GetParam();
    SettingsRecord record;
    record.bytes().fill('Z');  // the neighbours hold no NUL either
    const std::size_t offset =
        c.community ? SettingsRecord::kCommunityNameOffset : SettingsRecord::kRunProgramPathOffset;
    // Copied straight into the bytes, because the setter would refuse a text that fills its field
    // without a NUL.
    std::copy(c.stored.begin(), c.stored.end(), record.bytes().begin() + offset);
    // With 'Z' all round and no NUL in a full field, a read that ignored the field's size would
    // return more than the 16 or 200 bytes stored.
    EXPECT_EQ(c.community ? record.communityName() : record.runProgramPath(), c.read);
}

INSTANTIATE_TEST_SUITE_P(Fields, TextRead, testing::ValuesIn(kTextReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts are written with their NUL, the rest of the field left as it was; a
// text that does not fit is refused and nothing is written.
struct TextWriteCase {
    const char* name;
    bool community;
    std::string text;
    // The longest accepted text is one byte shorter than its field, which leaves room for the NUL:
    // 15 of 16 for the community name and 199 of 200 for the path.
    bool accepted;
};

// clang-format off
const TextWriteCase kTextWrites[] = {
    {"CommunityEmpty",      true,  "",                        true},
    {"CommunityLongest",    true,  std::string(15, 'n'),      true},
    {"CommunityTooLong",    true,  std::string(16, 'n'),      false},
    {"PathLongest",         false, std::string(199, '/'),     true},
    {"PathTooLong",         false, std::string(200, '/'),     false},
    {"PathFarTooLong",      false, std::string(10000, '/'),   false},
};
// clang-format on

class TextWrite : public testing::TestWithParam<TextWriteCase> {};

TEST_P(TextWrite, WritesTextAndNulLeavingTheRest) {
    const TextWriteCase& c = GetParam();
    SettingsRecord record;
    record.bytes().fill('Z');
    // A copy of the whole array, taken before the write, so that changes outside the field are
    // found as well.
    const auto before = record.bytes();
    const std::size_t offset =
        c.community ? SettingsRecord::kCommunityNameOffset : SettingsRecord::kRunProgramPathOffset;
    const bool accepted =
        c.community ? record.setCommunityName(c.text) : record.setRunProgramPath(c.text);
    ASSERT_EQ(accepted, c.accepted);
    if (!accepted) {
        // Not even the part of the text that would have fitted may be stored.
        EXPECT_EQ(record.bytes(), before);
        return;
    }
    EXPECT_EQ(c.community ? record.communityName() : record.runProgramPath(), c.text);
    // Three zones are told apart: the text's own bytes, one NUL right after them, and everything
    // else still 'Z'. For an empty text just the field's first byte changes, to 0.
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        std::uint8_t expected = before[i];
        if (i >= offset && i < offset + c.text.size()) {
            expected = static_cast<std::uint8_t>(c.text[i - offset]);
        } else if (i == offset + c.text.size()) {
            expected = 0;
        }
        ASSERT_EQ(record.bytes()[i], expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, TextWrite, testing::ValuesIn(kTextWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// Limits count bytes of the local encoding, and a text is never cut inside a
// character.
struct FitCase {
    const char* name;
    std::string text;
    // Either 15 or 199, the longest text each field accepts; the second test below also uses it to
    // choose the field.
    std::size_t maxBytes;
    // The number of leading bytes to keep, not of characters: six euro signs are 18 bytes, and
    // with a limit of 15 the first five are kept.
    std::size_t fit;
};

const std::string kEuro = "\xE2\x82\xAC";       // three bytes in UTF-8
const std::string kUmlaut = "\xC3\xA4";         // two bytes
const std::string kEmoji = "\xF0\x9F\x94\x8B";  // four bytes

// clang-format off
const FitCase kFits[] = {
    {"AsciiFits",              "public",                           15, 6},
    {"AsciiCut",               std::string(20, 'a'),               15, 15},
    {"ExactlyAtLimit",         std::string(13, 'a') + kUmlaut,     15, 15},
    {"TwoByteCharStraddles",   std::string(14, 'a') + kUmlaut,     15, 14},
    {"ThreeByteCharStraddles", std::string(13, 'a') + kEuro,       15, 13},
    {"AllThreeByteChars",      kEuro + kEuro + kEuro + kEuro + kEuro + kEuro, 15, 15},
    {"AllTwoByteChars",        kUmlaut + kUmlaut + kUmlaut + kUmlaut + kUmlaut + kUmlaut +
                               kUmlaut + kUmlaut,                  15, 14},
    {"FourByteCharStraddles",  std::string(197, 'p') + kEmoji,    199, 197},
    {"InvalidBytesCountSingly", std::string(20, '\xFF'),           15, 15},
    {"TruncatedCharAtEnd",     std::string(14, 'a') + "\xE2\x82",  15, 15},
};
// clang-format on

class FitText : public testing::TestWithParam<FitCase> {
protected:
    void SetUp() override {
        // Called with a null pointer, setlocale only reports the current name. It is copied into a
        // string because a later setlocale call may overwrite the returned text.
        m_old = std::setlocale(LC_CTYPE, nullptr);
        // Where a character ends depends on LC_CTYPE, so the expected lengths hold only in a UTF-8
        // locale. Without one the tests are skipped instead of failing.
        if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "the C.UTF-8 locale is not available";
        }
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. This
    // also runs after a skip, which is why the old name is saved before the switch.
    void TearDown() override { std::setlocale(LC_CTYPE, m_old.c_str()); }

private:
    std::string m_old;
};

// Fourteen letters and a two-byte character make 16 bytes; with a limit of 15 the character would
// be split, so the answer is 14. In the same way 197 letters and a four-byte character stop at 197
// of 199. Bytes that form no valid character count singly, so 20 bytes of 0xFF are cut at exactly
// 15, and an unfinished sequence at the end may be divided.
TEST_P(FitText, NeverCutsInsideACharacter) {
    EXPECT_EQ(FitTextBytes(GetParam().text, GetParam().maxBytes), GetParam().fit);
}

// Ties the two halves together: whatever FitTextBytes lets through, the matching setter must take,
// so its limit has to leave room for the NUL.
TEST_P(FitText, FittedTextIsAcceptedByTheField) {
    const FitCase& c = GetParam();
    const std::string fitted = c.text.substr(0, FitTextBytes(c.text, c.maxBytes));
    SettingsRecord record;
    // The limit identifies the field: kCommunityNameMax means the community name, and any other
    // value the program path.
    const bool accepted = c.maxBytes == SettingsRecord::kCommunityNameMax
                              ? record.setCommunityName(fitted)
                              : record.setRunProgramPath(fitted);
    EXPECT_TRUE(accepted);
}

INSTANTIATE_TEST_SUITE_P(Texts, FitText, testing::ValuesIn(kFits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
