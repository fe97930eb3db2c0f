/*
 * Reads byte vectors through ServiceDatagram and builds requests with BuildRequest, checking both
 * against values worked out by hand. The header is a little-endian code at byte 0 and a length at
 * byte 4, with the payload from byte 8. Tables supply the offsets and codes, and each row becomes
 * a test named after it. Nothing here touches a socket, so a failure points at the byte handling
 * itself.
 */
#include "link/ServiceDatagram.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "link/ServiceCodes.h"
#include "link/SettingsRecord.h"

namespace {

// Reads through the envelope never go past the bytes received: a field that
// straddles or lies beyond the end reads its missing bytes as zero.
struct EnvelopeCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t offset;
    // Bytes combine lowest first, with zero for those beyond the end: at offset 10 of kTwelve only
    // 0x03 and 0x84 are left, which gives 0x8403.
    std::int32_t int32;
    std::uint8_t byte;
};

// Neighbouring bytes differ, so a read that is off by one shows. 0xDD and 0x84 have their top bit
// set, which makes the fields at 4 and 8 negative as signed values.
const std::vector<std::uint8_t> kTwelve = {0x05, 0x00, 0x00, 0x00, 0xAA, 0xBB,
                                           0xCC, 0xDD, 0x01, 0x02, 0x03, 0x84};

// clang-format off
const EnvelopeCase kEnvelope[] = {
    {"EmptyCode",          {},                       0,  0,                    0},
    {"EmptyFarOffset",     {},                       4096, 0,                  0},
    {"ThreeByteCode",      {0xE8, 0x03, 0x00},       0,  1000,                 0xE8},
    {"ThreeByteHighByte",  {0x01, 0x02, 0xFF},       0,  0x00FF0201,           0x01},
    {"ThreeByteLength",    {0x01, 0x02, 0x03},       4,  0,                    0},
    {"FullCode",           kTwelve,                  0,  5,                    0x05},
    {"FullLength",         kTwelve,                  4,  static_cast<std::int32_t>(0xDDCCBBAAu), 0xAA},
    {"NegativeLastField",  kTwelve,                  8,  static_cast<std::int32_t>(0x84030201u), 0x01},
    {"StraddlesEnd",       kTwelve,                  10, 0x8403,               0x03},
    {"LastByteOnly",       kTwelve,                  11, 0x84,                 0x84},
    {"JustPastEnd",        kTwelve,                  12, 0,                    0},
    {"OffsetNearMaximum",  kTwelve,                  std::numeric_limits<std::size_t>::max() - 1, 0, 0},
    {"OffsetMaximum",      kTwelve,                  std::numeric_limits<std::size_t>::max(), 0, 0},
};
// clang-format on

class EnvelopeRead : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeRead, ReadsReceivedBytesAndZeroBeyond) {
    const EnvelopeCase& c = GetParam();
    const ServiceDatagram datagram(c.bytes);
    EXPECT_EQ(datagram.ReadInt32(c.offset), c.int32);
    // Casting a negative int32 to unsigned keeps its bit pattern, so one expected value serves
    // both reads.
    EXPECT_EQ(datagram.ReadUInt32(c.offset), static_cast<std::uint32_t>(c.int32));
    EXPECT_EQ(datagram.ReadByte(c.offset), c.byte);
    EXPECT_EQ(datagram.size(), c.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Offsets, EnvelopeRead, testing::ValuesIn(kEnvelope),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceDatagram, CodeLengthAndPayloadOfAnEventLogReply) {
    // 0xFC, 0x03 is 0x03FC, or 1020; the next four bytes give the length 3, and 7, 8, 9 are the
    // payload.
    std::vector<std::uint8_t> bytes = {0xFC, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 7, 8, 9};
    const ServiceDatagram datagram(bytes);
    EXPECT_EQ(datagram.code(), SVC_GET_EVENT_LOG);
    EXPECT_EQ(datagram.length(), 3);
    // Asserted rather than expected, because the lines below index into the payload.
    ASSERT_EQ(datagram.payload().size(), 3u);
    EXPECT_EQ(datagram.payload()[0], 7);
    EXPECT_EQ(datagram.payload()[2], 9);
}

TEST(ServiceDatagram, HeaderOnlyOrShorterHasNoPayload) {
    for (std::size_t size : {0u, 3u, 7u, 8u}) {
        // With 8 bytes of 0xFF the length field reads as -1, and the payload must still come out
        // empty. The smaller sizes end inside the header.
        const std::vector<std::uint8_t> bytes(size, 0xFF);
        EXPECT_TRUE(ServiceDatagram(bytes).payload().empty()) << size << " bytes";
    }
}

TEST(ServiceDatagram, Int32LittleEndianRoundTrip) {
    for (std::int32_t value : {0, 1, -1, 1000, NO_COUNTDOWN, std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max()}) {
        std::uint8_t bytes[4];
        WriteInt32LE(bytes, value);
        EXPECT_EQ(ReadInt32LE(bytes), value);
    }
    // A round trip would also pass if writer and reader shared the wrong byte order, so one value
    // is pinned to its bytes: 1010 is 0x03F2, stored as F2 03 00 00.
    std::uint8_t bytes[4];
    WriteInt32LE(bytes, SVC_PUT_SETTINGS);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{0xF2, 0x03, 0x00, 0x00}));
}

// Requests are always 1032 bytes: the code, zeros, and the record at 8-287
// only for SVC_PUT_SETTINGS.
struct RequestCase {
    const char* name;
    std::int32_t code;
    bool carriesRecord;
};

// clang-format off
const RequestCase kRequests[] = {
    {"QueryHosts",      SVC_QUERY_HOSTS,     false},
    {"MonitorOpen",     SVC_MONITOR_OPEN,    false},
    {"GetSettings",     SVC_GET_SETTINGS,    false},
    {"PutSettings",     SVC_PUT_SETTINGS,    true},
    {"GetEventLog",     SVC_GET_EVENT_LOG,   false},
    {"ClearEventLog",   SVC_CLEAR_EVENT_LOG, false},
};
// clang-format on

class RequestLayout : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestLayout, CodeThenZerosWithRecordOnlyForPut) {
    SettingsRecord record;
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        // Steps of 7 make neighbouring bytes differ, so a record copied to the wrong place in the
        // request is noticed.
        record.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    // The record is passed for each code, so the rows other than PutSettings show that it is
    // ignored there.
    const RequestBytes request = BuildRequest(GetParam().code, &record);
    ASSERT_EQ(request.size(), 1032u);
    EXPECT_EQ(ReadInt32LE(request.data()), GetParam().code);
    // Starts after the code, so bytes 4-7 must be zero even when a record follows. The record ends
    // at 8 + 280 = 288.
    for (std::size_t i = 4; i < request.size(); ++i) {
        const bool inRecord = i >= 8 && i < 288;
        const std::uint8_t expected =
            (GetParam().carriesRecord && inRecord) ? record.bytes()[i - 8] : 0;
        ASSERT_EQ(request[i], expected) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, RequestLayout, testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
