// The answers to the monitor's requests, byte by byte, through the service
// state: the settings, the event log, the host list, and junk of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/service/ServiceStateFixture.h"

namespace {

using namespace servicetest;

TEST_F(ServiceStateTest, SettingsReplyCarriesTheRecordAtBytes8To287) {
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    const Sent& reply = sink.sent[0];
    EXPECT_EQ(reply.port, STATUS_PORT);
    // Checked with ASSERT because the comparisons below step to offsets 8 and 288 and would run
    // past the end of a shorter reply.
    ASSERT_EQ(reply.bytes.size(), 1032u);
    EXPECT_EQ(ReadInt32LE(reply.bytes.data()), SVC_GET_SETTINGS);
    const SettingsRecord defaults = SettingsStore::Defaults();
    EXPECT_TRUE(
        std::equal(defaults.bytes().begin(), defaults.bytes().end(), reply.bytes.begin() + 8));
    // The record fills 280 bytes after the 8-byte header, so the 744 bytes from 288 to the end are
    // padding and must be zero.
    EXPECT_TRUE(std::all_of(reply.bytes.begin() + 288, reply.bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));
    // The monitor's decoder reads it back whole.
    SettingsRecord decoded;
    // The decoder takes the whole datagram, header included, not just the record's part.
    decoded.DecodeReply(reply.bytes);
    EXPECT_EQ(decoded.bytes(), defaults.bytes());
}

TEST_F(ServiceStateTest, PutSettingsIsAnsweredBackAndSavedForTheNextStart) {
    SettingsRecord record;
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        // The pattern starts 3, 10, 17 and wraps at 256. As 7 is odd, a value comes back only
        // after 256 bytes, so bytes that were shifted or swapped would show.
        record.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    Request(SVC_PUT_SETTINGS, &record);
    EXPECT_TRUE(sink.sent.empty());  // never acknowledged
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    // The new record is already served here, before the wait that makes the save due, so the
    // answer does not depend on the file.
    EXPECT_TRUE(
        std::equal(record.bytes().begin(), record.bytes().end(), sink.sent[0].bytes.begin() + 8));

    Wait(1);  // the grouped save is due
    SettingsRecord onDisk;
    std::string note;
    ASSERT_EQ(settingsStore.Load(onDisk, note), SettingsStore::LoadStatus::Loaded);
    EXPECT_EQ(onDisk.bytes(), record.bytes());
    // The community name is never written to the service's own log.
    for (const std::string& line : logLines) {
        // This needs a community name that is not empty, since an empty string is found in every
        // line; the pattern above supplies the bytes.
        EXPECT_EQ(line.find(record.communityName()), std::string::npos) << line;
    }
}

TEST_F(ServiceStateTest, SettingsThatDoNotHoldTheWholeRecordAreIgnored) {
    // A full request takes 288 bytes, 8 of header and 280 of record, so 287 is one byte short. The
    // 0xEE filler would show in the settings if part of a record were copied.
    for (std::size_t size : {0, 4, 8, 100, 287}) {
        std::vector<std::uint8_t> bytes(size, 0xEE);
        // The code takes four bytes, so the empty buffer has no room for it and goes in as it is.
        if (size >= 4) {
            WriteInt32LE(bytes.data(), SVC_PUT_SETTINGS);
        }
        state->HandleRequest(bytes, now);
    }
    EXPECT_EQ(state->settings().bytes(), SettingsStore::Defaults().bytes());
}

TEST_F(ServiceStateTest, EventLogReplyHoldsTheImageWithItsLength) {
    SetDelays(600, 120, 60);  // an outage that ends before zero
    Request(SVC_MONITOR_OPEN);
    Do("ac-failure");
    Do("battery-low");
    Do("ac-normal");
    // Drops whatever the open request and the events sent, so that the log reply is the only
    // entry.
    sink.sent.clear();
    Request(SVC_GET_EVENT_LOG);
    ASSERT_EQ(sink.sent.size(), 1u);
    const Sent& reply = sink.sent[0];
    EXPECT_EQ(reply.port, STATUS_PORT);
    EXPECT_EQ(ReadInt32LE(reply.bytes.data()), SVC_GET_EVENT_LOG);
    // The length at byte 4 counts only the image, without the 8 bytes of code and length before
    // it.
    EXPECT_EQ(static_cast<std::size_t>(ReadInt32LE(reply.bytes.data() + 4)),
              reply.bytes.size() - 8);
    CEventList list;
    ArchiveReader reader(std::span(reply.bytes).subspan(8));
    ASSERT_EQ(list.Serialize(reader), ArchiveError::None);
    std::vector<std::string> texts;
    for (const CEventRecord& r : list) {
        texts.push_back(r.m_description);
        EXPECT_EQ(r.m_time, 1136171045);
        EXPECT_EQ(r.m_hostAddress, HostAddressFromOctets(192, 0, 2, 10));
    }
    // Three events go in and four records come out: the return of AC power while a shutdown is
    // pending adds the abort as a record of its own, after "AC Normal".
    EXPECT_EQ(texts, (std::vector<std::string>{"AC Failure", "Battery Low", "AC Normal",
                                               "Scheduled Shutdown Aborted."}));
}

TEST_F(ServiceStateTest, ClearEventLogLeavesAnEmptyImage) {
    // Puts a record in the log first, so that clearing has something to remove.
    Do("ups-lost");
    Request(SVC_CLEAR_EVENT_LOG);
    EXPECT_TRUE(sink.sent.empty());
    Request(SVC_GET_EVENT_LOG);
    ASSERT_EQ(sink.sent.size(), 1u);
    // The bytes are the code 1020 (0x03FC, low byte first), the length 4 and an image of four zero
    // bytes, which is an empty list.
    EXPECT_EQ(sink.sent[0].bytes,
              (std::vector<std::uint8_t>{0xFC, 0x03, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    Wait(1);
    // The file holds the image without the reply's header, hence 4 bytes and not 12.
    EXPECT_EQ(std::filesystem::file_size(logStore.path()), 4u);
}

TEST_F(ServiceStateTest, HostQueryIsAnsweredOnTheQueryPort) {
    Request(SVC_QUERY_HOSTS);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_EQ(sink.sent[0].port, QUERY_PORT);
    const ServiceDatagram d(sink.sent[0].bytes);
    EXPECT_EQ(d.code(), SVC_HOST_LIST);
    // The count stands at byte 8, and the entries follow from byte 12 with 8 bytes each: a
    // four-byte kind, then the four address octets in written order.
    ASSERT_EQ(d.ReadInt32(8), 3);
    // The monitored host first, as kind 1.
    EXPECT_EQ(d.ReadInt32(12), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(d.bytes().begin() + 16, d.bytes().begin() + 20),
              (std::vector<std::uint8_t>{192, 0, 2, 10}));

    sink.sent.clear();
    ServiceConfig config;
    config.hosts = {{3, {10, 9, 8, 7}}};
    Make(config);
    Request(SVC_QUERY_HOSTS);
    ASSERT_EQ(sink.sent.size(), 1u);
    // Code 6, then length 12, which is 4 for the count plus 8 for one entry, then count 1, kind 3
    // and the address. The configured list replaces the three default entries.
    EXPECT_EQ(sink.sent[0].bytes, (std::vector<std::uint8_t>{6, 0, 0, 0, 12, 0, 0,  0, 1, 0,
                                                             0, 0, 3, 0, 0,  0, 10, 9, 8, 7}));
}

TEST_F(ServiceStateTest, AHostQueryHookAnswersInsteadOfTheConfiguredHosts) {
    int asked = 0;
    ServiceHooks hooks;
    hooks.queryHosts = [&] { ++asked; };
    // The state is built directly here because the hooks are handed over in its constructor.
    state = std::make_unique<ServiceState>(settingsStore, logStore, ServiceConfig{}, sink, hooks);
    Request(SVC_QUERY_HOSTS);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(sink.sent.empty());
}

TEST_F(ServiceStateTest, RequestsOfAnySizeAndContentAreSafe) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(42);
    const std::vector<std::int32_t> codes = {0,    1,    4,    5,  102,   1000,
                                             1010, 1020, 1021, -1, 65536, INT32_MIN};
    // The sizes sit on both sides of the format's edges: 3 and 4 for the code, 7 and 8 for the
    // header, 287 and 288 for a whole settings record, 1031 to 1033 around the size of the
    // settings reply.
    for (std::size_t size : {0, 1, 3, 4, 7, 8, 12, 287, 288, 1031, 1032, 1033, 65507}) {
        for (std::int32_t code : codes) {
            std::vector<std::uint8_t> bytes(size);
            for (std::uint8_t& b : bytes) {
                b = static_cast<std::uint8_t>(random());
            }
            if (size >= 4) {
                WriteInt32LE(bytes.data(), code);
            }
            state->HandleRequest(bytes, now);
        }
    }
    // Still answering, and the junk left at most the settings changed.
    sink.sent.clear();
    Request(SVC_GET_SETTINGS);
    ASSERT_EQ(sink.sent.size(), 1u);
    // Only the size is checked, as the junk may have replaced the settings.
    EXPECT_EQ(sink.sent[0].bytes.size(), 1032u);
    // The log lines about junk stay few.
    EXPECT_LT(logLines.size(), 60u);
}

}  // namespace
