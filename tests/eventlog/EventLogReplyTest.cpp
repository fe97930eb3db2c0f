// Loading the service's event log reply: the announced length against the
// bytes received, and the result that tells the status window whether the
// log arrived whole.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/CEventList.h"
#include "eventlog/EventLogReply.h"
#include "tests/eventlog/ImageBytes.h"

namespace {

using pwtest::Bytes;
using pwtest::Concat;
using pwtest::Count;
using pwtest::Reply;
using pwtest::ShortRecord;

const Bytes kRec1 = ShortRecord(100, "one", {127, 0, 0, 1});
const Bytes kRec2 = ShortRecord(200, "two", {127, 0, 0, 2});
const Bytes kImage = Concat({Count(2), kRec1, kRec2});
const int32_t kImageSize = static_cast<int32_t>(kImage.size());

struct ReplyCase {
    const char* name;
    Bytes datagram;
    int ok;
    std::vector<std::string> texts;
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const ReplyCase kReplyCases[] = {
    {"Whole",                Reply(kImageSize, kImage), 1, {"one", "two"}},
    {"LengthBelowReceived",  Reply(kImageSize, Concat({kImage, {1, 2, 3}})), 1, {"one", "two"}},
    // The announced length cuts the second record: only what it covers is read.
    {"LengthCutsRecord",     Reply(kImageSize - 1, kImage), 0, {"one"}},
    {"LengthTooLarge",       Reply(kImageSize + 1, kImage), 0, {"one", "two"}},
    {"LengthMaximum",        Reply(INT32_MAX, kImage), 0, {"one", "two"}},
    {"LengthNegative",       Reply(-1, kImage), 0, {"one", "two"}},
    {"LengthMostNegative",   Reply(INT32_MIN, kImage), 0, {"one", "two"}},
    {"ThreeAnnouncedTwoThere", Reply(kImageSize, Concat({Count(3), kRec1, kRec2})), 0, {"one", "two"}},
    {"LengthZero",           Reply(0, kImage), 0, {}},
    {"EmptyLog",             Reply(4, Count(0)), 1, {}},
    {"EnvelopeOnly",         Reply(0, {}), 0, {}},
    {"ShorterThanEnvelope",  {0xFC, 0x03, 0x00, 0x00, 0x04}, 0, {}},
};
// clang-format on

class EventLogReplyLoad : public testing::TestWithParam<ReplyCase> {};

TEST_P(EventLogReplyLoad, ReplacesTheListAndTellsWhetherItWasWhole) {
    const ReplyCase& c = GetParam();
    CEventList list;
    list.AddTail({9, "stale", 0});
    // The datagram lives in a buffer of its exact size, so that any read past
    // the bytes received is an error under the address sanitizer.
    const std::vector<uint8_t> datagram(c.datagram);
    EXPECT_EQ(LoadEventLogReply(datagram, list), c.ok);
    std::vector<std::string> texts;
    for (const CEventRecord& r : list) {
        texts.push_back(r.m_description);
    }
    EXPECT_EQ(texts, c.texts);
}

INSTANTIATE_TEST_SUITE_P(Replies, EventLogReplyLoad, testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
