/*
 * Checks the conversion between a settings record and the values a dialog shows, in both
 * directions. The parameterised tests fill a record, turn it into values with ValuesFromRecord,
 * compare the fields, and hand the values back unchanged to WriteValuesToRecord to see what the
 * record then holds. The plain tests edit values or raw bytes first, to pin what a write leaves
 * alone and which texts it refuses. The trip is not an identity: seconds lose their remainder and
 * non-zero flags come back as 1, so the case tables hold separate columns for the value received
 * and the value sent back.
 */
#include "dialogs/SettingsValues.h"

#include <gtest/gtest.h>

#include <cstring>

#include "link/SettingsRecord.h"

namespace {

// One seconds value goes into all three delay fields. minutes is seconds / 60 cut down, and
// secondsSentBack is minutes * 60: 119 shows 1 and returns 60. The largest unsigned value gives
// 71582788 minutes, which is 4294967280 seconds and still fits in 32 bits.
struct MinutesCase {
    const char* name;
    std::uint32_t seconds;
    std::uint32_t minutes;
    std::uint32_t secondsSentBack;
};

// clang-format off
const MinutesCase kMinutes[] = {
    {"Zero",              0,      0,    0},
    {"BelowOneMinute",    59,     0,    0},
    {"NinetySeconds",     90,     1,    60},
    {"WholeMinutes",      600,    10,   600},
    {"JustBelowTwo",      119,    1,    60},
    {"LargestAcFail",     172800, 2880, 172800},
    {"LargestUnsigned",   0xFFFFFFFFu, 71582788, 71582788u * 60u},
};
// clang-format on

class MinutesView : public testing::TestWithParam<MinutesCase> {};

// Every seconds field shows whole minutes, the remainder dropped, and goes
// back as minutes times 60 when the dialog is confirmed unchanged.
TEST_P(MinutesView, SecondsFieldsTruncateToWholeMinutes) {
    const MinutesCase& c = GetParam();
    SettingsRecord record;
    record.setAcFailDelaySec(c.seconds);
    record.setBatteryLowDelaySec(c.seconds);
    record.setNotifyLeadSec(c.seconds);

    const SettingsValues values = ValuesFromRecord(record);
    EXPECT_EQ(values.m_acFailMinutes, c.minutes);
    EXPECT_EQ(values.m_batteryLowMinutes, c.minutes);
    EXPECT_EQ(values.m_notifyMinutes, c.minutes);

    // The values go back into the record they came from, so a field the write skipped would still
    // hold c.seconds. The 59, 90 and 119 cases would show that, because their result differs from
    // the input.
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.acFailDelaySec(), c.secondsSentBack);
    EXPECT_EQ(record.batteryLowDelaySec(), c.secondsSentBack);
    EXPECT_EQ(record.notifyLeadSec(), c.secondsSentBack);
}

// The lambda turns each case name into part of the test name, so names must be unique within the
// table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Settings, MinutesView, testing::ValuesIn(kMinutes),
                         [](const auto& info) { return info.param.name; });

// The box reads as on when the path is not empty and the flag is not 0. It passes through a bool,
// so a received 7 is sent back as 1, and a received 1 with an empty path is sent back as 0.
struct RunProgramCase {
    const char* name;
    const char* path;
    std::int32_t runProgram;
    bool shown;
    std::int32_t sentBack;
};

// clang-format off
const RunProgramCase kRunProgram[] = {
    {"EmptyPathClearsTheBox",   "",             1, false, 0},
    {"PathAndFlagKeepTheBox",   "/bin/backup",  1, true,  1},
    {"PathWithoutFlag",         "/bin/backup",  0, false, 0},
    {"NonZeroFlagReadsAsOn",    "/bin/backup",  7, true,  1},
};
// clang-format on

class RunProgramView : public testing::TestWithParam<RunProgramCase> {};

TEST_P(RunProgramView, RunProgramFollowsThePath) {
    const RunProgramCase& c = GetParam();
    SettingsRecord record;
    ASSERT_TRUE(record.setRunProgramPath(c.path));
    record.setRunProgram(c.runProgram);

    const SettingsValues values = ValuesFromRecord(record);
    EXPECT_EQ(values.m_runProgram, c.shown);
    EXPECT_EQ(values.m_runProgramPath, c.path);
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.runProgram(), c.sentBack);
}

INSTANTIATE_TEST_SUITE_P(Settings, RunProgramView, testing::ValuesIn(kRunProgram),
                         [](const auto& info) { return info.param.name; });

// The path rule belongs to reading alone. A write stores the box as given, so this record holds 1
// beside an empty path and would show the box cleared when read again.
TEST(SettingsValues, RunProgramIsWrittenAsItStandsEvenWithAnEmptyPath) {
    SettingsRecord record;
    SettingsValues values;
    values.m_runProgram = true;
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.runProgram(), 1);
}

// The index is neither clamped nor checked against the list: 20, past the last entry 17, makes the
// trip unchanged, as does -1 for no selection.
struct DelayIndexCase {
    const char* name;
    std::int32_t received;
    std::int32_t sentBack;
};

const DelayIndexCase kDelayIndex[] = {
    {"First", 0, 0},
    {"Last", 17, 17},
    {"None", -1, -1},
    {"OutsideTheListIsCarried", 20, 20},
};

class DelayIndex : public testing::TestWithParam<DelayIndexCase> {};

TEST_P(DelayIndex, UpsOffDelayIndexGoesBackAsItStands) {
    const DelayIndexCase& c = GetParam();
    SettingsRecord record;
    record.setUpsOffDelayIndex(c.received);
    const SettingsValues values = ValuesFromRecord(record);
    EXPECT_EQ(values.m_upsOffDelayIndex, c.received);
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.upsOffDelayIndex(), c.sentBack);
}

INSTANTIATE_TEST_SUITE_P(Settings, DelayIndex, testing::ValuesIn(kDelayIndex),
                         [](const auto& info) { return info.param.name; });

TEST(SettingsValues, NoSelectionIsWrittenAsMinusOne) {
    SettingsRecord record;
    // Starting from 5 makes sure that the 0xFF bytes below come from the write and not from the
    // record's initial state.
    record.setUpsOffDelayIndex(5);
    SettingsValues values = ValuesFromRecord(record);
    values.m_upsOffDelayIndex = -1;
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    // A 32-bit -1 is four 0xFF bytes in either byte order, so this check says nothing about
    // endianness.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(record.bytes()[SettingsRecord::kUpsOffDelayIndexOffset + i], 0xFF);
    }
}

// Byte i is 0xA0 + 7 * i cut to eight bits, so byte 14 is 0x02. Neighbouring bytes always differ,
// which makes an overwritten or shifted byte visible.
SettingsRecord PatternedRecord() {
    SettingsRecord record;
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        record.bytes()[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    }
    return record;
}

TEST(SettingsValues, HeadBytesAndHostAddressAreNeverWritten) {
    const SettingsRecord received = PatternedRecord();
    SettingsRecord record = received;
    SettingsValues values;
    // The host is set to an address the pattern cannot contain, so a write that used m_host would
    // change the bytes compared below.
    values.m_host = "10.9.8.7";
    values.m_communityName = "public";
    ASSERT_TRUE(WriteValuesToRecord(values, record));
    for (std::size_t i = 0; i < 28; ++i) {
        EXPECT_EQ(record.bytes()[i], received.bytes()[i]) << "byte " << i;
    }
}

TEST(SettingsValues, TextsAreWrittenWithTheirNulAndTheRestOfTheFieldKept) {
    SettingsRecord record;
    // One memset covers both texts, which relies on the path field following directly after the
    // community name field.
    std::memset(&record.bytes()[SettingsRecord::kCommunityNameOffset], 'Z',
                SettingsRecord::kCommunityNameSize + SettingsRecord::kRunProgramPathSize);
    SettingsValues values;
    values.m_communityName = "pub";
    values.m_runProgramPath = "/x";
    ASSERT_TRUE(WriteValuesToRecord(values, record));

    const auto* name = &record.bytes()[SettingsRecord::kCommunityNameOffset];
    // The explicit length 5 keeps the embedded NUL in both strings. The 'Z' behind it shows that
    // the write stops after the terminator and does not pad the field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), 5), std::string("pub\0Z", 5));
    const auto* path = &record.bytes()[SettingsRecord::kRunProgramPathOffset];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(path), 4), std::string("/x\0Z", 4));
    EXPECT_EQ(path[SettingsRecord::kRunProgramPathSize - 1], 'Z');
}

TEST(SettingsValues, TextsTooLongForTheRecordAreRefusedNotCut) {
    SettingsRecord record;
    ASSERT_TRUE(record.setRunProgramPath("/old"));
    ASSERT_TRUE(record.setCommunityName("old"));
    SettingsValues values;
    values.m_runProgramPath = std::string(200, 'p');
    values.m_communityName = std::string(16, 'c');
    EXPECT_FALSE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.runProgramPath(), "/old");
    EXPECT_EQ(record.communityName(), "old");

    // The longest texts that fit: 199 + 1 and 15 + 1 bytes with the NUL. One character more, as
    // above, fails the call and leaves both old texts in place.
    values.m_runProgramPath = std::string(199, 'p');
    values.m_communityName = std::string(15, 'c');
    EXPECT_TRUE(WriteValuesToRecord(values, record));
    EXPECT_EQ(record.runProgramPath(), values.m_runProgramPath);
    EXPECT_EQ(record.communityName(), values.m_communityName);
}

TEST(SettingsValues, FlagsHostAndTextsAreShownAsReceived) {
    SettingsRecord record;
    record.setHostAddress({192, 168, 0, 10});
    record.setAutoSaveFiles(1);
    record.setShutdownWindows(0);
    // Any non-zero flag shows as on, but the 3 is not remembered: the write at the end of the test
    // gives 1.
    record.setTurnOffUps(3);
    record.setBroadcastWarnings(1);
    ASSERT_TRUE(record.setCommunityName("gridnode"));
    const SettingsValues values = ValuesFromRecord(record);
    EXPECT_EQ(values.m_host, "192.168.0.10");
    EXPECT_TRUE(values.m_autoSaveFiles);
    EXPECT_FALSE(values.m_shutdownWindows);
    EXPECT_TRUE(values.m_turnOffUps);
    EXPECT_TRUE(values.m_broadcastWarnings);
    EXPECT_EQ(values.m_communityName, "gridnode");

    // A fresh record, so a value set on the first one cannot pass for a written one.
    SettingsRecord back;
    ASSERT_TRUE(WriteValuesToRecord(values, back));
    EXPECT_EQ(back.autoSaveFiles(), 1);
    EXPECT_EQ(back.shutdownWindows(), 0);
    EXPECT_EQ(back.turnOffUps(), 1);
    EXPECT_EQ(back.broadcastWarnings(), 1);
}

}  // namespace
