// Loading event list images into a CEventList, and the writer's images read
// back by the reader.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/ArchiveWriter.h"
#include "eventlog/CEventList.h"
#include "tests/eventlog/ImageBytes.h"

namespace {

using pwtest::Bytes;
using pwtest::Concat;
using pwtest::Count;
using pwtest::ShortRecord;

// 2006-01-02 03:04:05 UTC, "AC Failure", 192.168.1.10.
const Bytes kExampleImage{0x01, 0x00, 0x00, 0x00, 0x25, 0x98, 0xB8, 0x43, 0x0A, 0x41, 0x43, 0x20,
                          0x46, 0x61, 0x69, 0x6C, 0x75, 0x72, 0x65, 0xC0, 0xA8, 0x01, 0x0A};
// The time 1136171045 is 0x43B89825, which stands in the image low byte first as 25 98 B8 43. The
// length byte 0x0A and the ten characters follow, then the address in the order it is read aloud.
const CEventRecord kExampleRecord{1136171045, "AC Failure", HostAddressFromOctets(192, 168, 1, 10)};

// Copies the list into a vector so that one comparison covers count, order and contents.
std::vector<CEventRecord> Records(const CEventList& list) {
    return {list.begin(), list.end()};
}

// The list is not cleared here, so a second load into the same list adds to it. A test that wants
// a fresh result passes a new list or calls DeleteAll first.
ArchiveError Load(const Bytes& image, CEventList& list) {
    ArchiveReader ar(image);
    return list.Serialize(ar);
}

TEST(EventList, StartsEmptyWithItsArchiveName) {
    CEventList list;
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.m_fileName, "PWEvt.dat");
    // Declared without values on purpose: the zeros compared below have to come from the type
    // itself.
    const CEventRecord record;
    EXPECT_EQ(record, (CEventRecord{0, "", 0}));
}

TEST(EventList, DecodesTheOneRecordExample) {
    CEventList list;
    ASSERT_EQ(Load(kExampleImage, list), ArchiveError::None);
    // Stops the test on a wrong count, because the next line dereferences begin().
    ASSERT_EQ(list.GetCount(), 1u);
    const CEventRecord& r = *list.begin();
    EXPECT_EQ(r, kExampleRecord);
    // Looks at the bytes in memory instead of the integer's value, which for the same four octets
    // differs between little-endian and big-endian hosts.
    const auto* octets = reinterpret_cast<const uint8_t*>(&r.m_hostAddress);
    EXPECT_EQ(octets[0], 192);  // first octet in the lowest-addressed byte
    EXPECT_EQ(octets[3], 10);
}

// The records are those expected in the list after the load, also when the error is not None: what
// was read completely before the failure stays.
struct LoadCase {
    const char* name;
    Bytes image;
    ArchiveError error;
    std::vector<CEventRecord> records;
};

// GoogleTest finds this overload through the argument's type and prints the case name instead of
// dumping the structure.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// kA, kB and kC are the decoded forms of kRecA, kRecB and kRecC; change them only in pairs.
const CEventRecord kA{1, "a", HostAddressFromOctets(10, 0, 0, 1)};
const CEventRecord kB{-2, "", HostAddressFromOctets(10, 0, 0, 2)};
const CEventRecord kC{3, "ccc", HostAddressFromOctets(255, 255, 255, 255)};
const Bytes kRecA = ShortRecord(1, "a", {10, 0, 0, 1});
// 0xFFFFFFFE is -2 in two's complement, so this record shows that times are read as signed. It
// also covers an empty text.
const Bytes kRecB = ShortRecord(0xFFFFFFFE, "", {10, 0, 0, 2});
const Bytes kRecC = ShortRecord(3, "ccc", {255, 255, 255, 255});

// Works on its own copy, so the shared constants stay whole. The argument must not be empty, since
// pop_back on an empty vector is undefined.
Bytes WithoutLast(Bytes b) {
    b.pop_back();
    return b;
}

// clang-format off
const LoadCase kLoadCases[] = {
    {"ZeroCount",              Count(0), ArchiveError::None, {}},
    {"NoBytes",                {}, ArchiveError::EndOfData, {}},
    {"CountCut",               {0x01, 0x00, 0x00}, ArchiveError::EndOfData, {}},
    {"ThreeRecords",           Concat({Count(3), kRecA, kRecB, kRecC}), ArchiveError::None, {kA, kB, kC}},
    {"ThreeAnnouncedTwoThere", Concat({Count(3), kRecA, kRecB}), ArchiveError::EndOfData, {kA, kB}},
    {"LastAddressCut",         Concat({Count(2), kRecA, WithoutLast(kRecC)}), ArchiveError::EndOfData, {kA}},
    {"TextPastEnd",            Concat({Count(1), {1, 0, 0, 0, 9, 'x'}}), ArchiveError::EndOfData, {}},
    {"TrailingBytesIgnored",   Concat({Count(2), kRecA, kRecB, kRecC, {0xFF, 0xFF}}), ArchiveError::None,
                               {kA, kB}},
    {"CountAtMaximum",         Concat({Count(0xFFFFFFFF), kRecA}), ArchiveError::EndOfData, {kA}},
    {"ZeroCountWithData",      Concat({Count(0), kRecA}), ArchiveError::None, {}},
};
// clang-format on

class EventListLoad : public testing::TestWithParam<LoadCase> {};

// Checks error and list together. LastAddressCut, for instance, announces two records but lacks
// the final address byte, so the result is EndOfData with kA alone. CountAtMaximum announces
// 4294967295 records and holds one, so the load has to end with the data and not with the count.
TEST_P(EventListLoad, KeepsCompleteRecordsInOrder) {
    const LoadCase& c = GetParam();
    CEventList list;
    EXPECT_EQ(Load(c.image, list), c.error);
    EXPECT_EQ(Records(list), c.records);
}

INSTANTIATE_TEST_SUITE_P(Images, EventListLoad, testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EventList, LoadingTwiceAfterDeleteAllGivesTheSameListAndWithoutItAppends) {
    const Bytes image = Concat({Count(2), kRecA, kRecC});
    CEventList list;
    ASSERT_EQ(Load(image, list), ArchiveError::None);
    list.DeleteAll();
    EXPECT_TRUE(list.IsEmpty());
    ASSERT_EQ(Load(image, list), ArchiveError::None);
    EXPECT_EQ(Records(list), (std::vector<CEventRecord>{kA, kC}));
    // No DeleteAll this time: the two records are appended behind the two already there.
    ASSERT_EQ(Load(image, list), ArchiveError::None);
    EXPECT_EQ(Records(list), (std::vector<CEventRecord>{kA, kC, kA, kC}));
}

TEST(EventList, RemoveHeadDropsTheOldest) {
    CEventList list;
    list.AddTail(kA);
    list.AddTail(kB);
    list.RemoveHead();
    EXPECT_EQ(Records(list), std::vector<CEventRecord>{kB});
    list.RemoveHead();
    // The list is already empty here, so this call checks that removing from an empty list does
    // nothing.
    list.RemoveHead();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(EventListWriter, WritesTheExampleImage) {
    CEventList list;
    list.AddTail(kExampleRecord);
    EXPECT_EQ(WriteEventListImage(list), kExampleImage);
    CEventList empty;
    // An empty list is still written with its count, four zero bytes, and not as an empty image.
    EXPECT_EQ(WriteEventListImage(empty), Count(0));
}

// The prefix holds the expected length field alone, without the marker for wide text. 254 fits one
// byte; 0xFF announces a two-byte length, so 255 needs FF FF 00. 65534 cannot use that form, as FF
// FE FF would equal the wide marker, and moves on to the four-byte form.
struct PrefixCase {
    const char* name;
    size_t length;
    Bytes prefix;
};

void PrintTo(const PrefixCase& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const PrefixCase kPrefixCases[] = {
    {"Empty",  0,     {0x00}},
    {"254",    254,   {0xFE}},
    {"255",    255,   {0xFF, 0xFF, 0x00}},
    {"65533",  65533, {0xFF, 0xFD, 0xFF}},
    {"65534",  65534, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
    {"70000",  70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
};
// clang-format on

class WriterPrefix : public testing::TestWithParam<PrefixCase> {};

TEST_P(WriterPrefix, IsTheShortestFormAndReadsBack) {
    const PrefixCase& c = GetParam();
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        CEventList list;
        list.AddTail({7, std::string(c.length, 'q'), HostAddressFromOctets(1, 2, 3, 4)});
        const Bytes image = WriteEventListImage(list, wide);
        Bytes expected = Concat({Count(1), {7, 0, 0, 0}});
        if (wide) {
            // The marker for wide text stands between the time and the length field.
            pwtest::Append(expected, {0xFF, 0xFE, 0xFF});
        }
        expected.insert(expected.end(), c.prefix.begin(), c.prefix.end());
        // Must stop the test on a short image, because the next check forms an iterator
        // expected.size() bytes in.
        ASSERT_GE(image.size(), expected.size());
        EXPECT_EQ(Bytes(image.begin(), image.begin() + static_cast<long>(expected.size())),
                  expected);
        // What remains is the text, one or two bytes per character, and four address bytes. For
        // length 254 that gives 9 + 254 + 4 = 267 bytes narrow and 12 + 508 + 4 = 524 wide.
        EXPECT_EQ(image.size(), expected.size() + c.length * (wide ? 2 : 1) + 4);

        CEventList back;
        ASSERT_EQ(Load(image, back), ArchiveError::None);
        EXPECT_EQ(Records(back), Records(list));
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, WriterPrefix, testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string("Length") + info.param.name; });

TEST(EventListWriter, NarrowImageKeepsEveryByteOfTheText) {
    CEventList list;
    list.AddTail(kA);
    // The explicit length 9 is needed because the text begins with a NUL, which would otherwise
    // end it at once. FF and FE also occur in the length markers, but inside the text they have to
    // come back as plain bytes.
    list.AddTail({INT32_MIN, std::string("\x00\xFF\xFE\x80 text", 9), 0});
    list.AddTail(kC);
    CEventList back;
    ASSERT_EQ(Load(WriteEventListImage(list), back), ArchiveError::None);
    EXPECT_EQ(Records(back), Records(list));
}

TEST(EventListWriter, WideImageCarriesUtf16) {
    CEventList list;
    list.AddTail({1, "AC", 0});
    // The length 0x02 counts UTF-16 units, not bytes: four bytes of text follow, low byte first,
    // and then the four zero bytes of the address.
    EXPECT_EQ(WriteEventListImage(list, true),
              Concat({Count(1), {1, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0x02, 'A', 0, 'C', 0, 0, 0, 0, 0}}));
}

}  // namespace
