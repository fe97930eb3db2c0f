/*
 * Checks that the UPS history survives on disk through restarts, clock changes, damage and kills.
 * Most tests drive a HistoryStore with made-up times, passed to each call, so a month passes
 * without waiting; they then read the file back with ReadHistory and judge that, not the store's
 * memory. A store is opened first, then given readings with Add and moved on with Advance; Flush
 * or RewriteNow brings the file up to date before it is checked. The walk and format tests need no
 * store: they build the bytes in memory and check how the reader gets through them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryQuery.h"
#include "service/history/HistoryStore.h"
#include "tests/support/TempDir.h"

namespace {

// It divides by 60'000 without remainder, so kBase + 10 s and kBase + 40 s share a minute and
// kBase + 61 s falls in the next. The expected minute lines rest on this.
constexpr std::int64_t kBase = 1'800'000'000'000;  // a minute boundary in 2027
constexpr std::int64_t kSec = 1000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr std::int64_t kHour = 60 * kMin;
constexpr std::int64_t kDay = 24 * kHour;

using pwtest::ReadBytes;

// Builds a reading as a UPS might give it: on battery there is no input voltage, and when not
// connected it is unknown whether it is on battery. Charge and runtime are kept as passed even
// when not connected, which OldReadingsBecomeMinutes makes use of.
HistoryReading Reading(std::int64_t t, std::optional<float> charge, std::optional<float> runtime,
                       bool onBattery = false, bool connected = true) {
    HistoryReading r;
    r.timeMs = t;
    r.figure(HistoryFigure::Charge) = charge;
    r.figure(HistoryFigure::Runtime) = runtime;
    r.figure(HistoryFigure::Load) = 20.0f;
    r.figure(HistoryFigure::InputVoltage) = onBattery ? std::nullopt : std::optional<float>(230.0f);
    r.onBattery = connected ? std::optional<bool>(onBattery) : std::nullopt;
    r.connected = connected;
    return r;
}

// Stream formatting drops trailing zeros, so 100.0f becomes "100" and the expected lines stay
// short.
std::string Num(float v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

// One sample as a short line: its time from kBase in seconds, "+60" for a
// minute, the readings (b: on battery, d: not connected), the charge and
// runtime ("-": not given; min/mean/max for a minute), "|" before a gap.
std::string Render(const HistorySample& s) {
    std::string out = s.gapBefore ? "| " : "";
    // Integer division drops milliseconds. "+60" stands for any span other than zero; the span
    // itself is not printed.
    out += std::to_string((s.timeMs - kBase) / kSec) + (s.spanMs != 0 ? "+60" : "");
    out += " n" + std::to_string(s.readings);
    if (s.onBattery != 0) {
        out += " b" + std::to_string(s.onBattery);
    }
    if (s.disconnected != 0) {
        out += " d" + std::to_string(s.disconnected);
    }
    for (const HistoryFigure f : {HistoryFigure::Charge, HistoryFigure::Runtime}) {
        const auto& st = s.figure(f);
        out += f == HistoryFigure::Charge ? " c" : " r";
        if (!st) {
            out += "-";
        } else if (s.spanMs == 0) {
            out += Num(st->mean);
        } else {
            out += Num(st->min) + "/" + Num(st->mean) + "/" + Num(st->max);
        }
    }
    return out;
}

// A service's life told step by step: the store is opened at start, fed,
// advanced and restarted as a real service would do it.
class Story {
public:
    // Each story therefore begins with a service start at kBase, before its first reading.
    explicit Story(std::string path) : m_path(std::move(path)) { Start(kBase); }
    void Start(std::int64_t now) {
        // The assignment destroys the previous store before Open runs on the new one, so the file
        // is read only after the old store is gone. Log messages are discarded.
        m_store = std::make_unique<HistoryStore>(m_path, [](const std::string&) {});
        m_store->Open(now);
    }
    // The clock follows the reading's own time, so a story sets the clock back simply by adding an
    // earlier reading.
    void Add(const HistoryReading& r) {
        m_store->Add(r);
        m_store->Advance(r.timeMs);
    }
    // A clean stop, then a start at now.
    void Restart(std::int64_t stopAt, std::int64_t now) {
        // Without this Flush, readings still waiting in memory would be lost with the old store.
        m_store->Flush(stopAt);
        Start(now);
    }
    // Forces the rewrite that turns old readings into minutes and drops those past the 30 days. A
    // story may end on it without a Stop.
    void Rewrite(std::int64_t now) { m_store->RewriteNow(now); }
    void Stop(std::int64_t now) { m_store->Flush(now); }
    // Reads the file and not the store, so a story has to end with Stop or Rewrite for its last
    // readings to be seen.
    std::vector<std::string> Query(std::int64_t from, std::int64_t to) const {
        const HistoryContents c = ReadHistory(ReadBytes(m_path));
        std::vector<std::string> lines;
        for (const HistorySample& s : QueryHistory(c, from, to).samples) {
            lines.push_back(Render(s));
        }
        return lines;
    }

private:
    std::string m_path;
    std::unique_ptr<HistoryStore> m_store;
};

// One story: the steps to tell, the period to query afterwards, and the lines expected in Render's
// form.
struct StoryCase {
    const char* name;
    std::function<void(Story&)> tell;
    std::int64_t from;
    std::int64_t to;
    std::vector<std::string> expected;
};

// clang-format off
const StoryCase kStories[] = {
    {"ReadingsAsPolled",
     [](Story& s) {
         for (int i = 0; i < 3; ++i) s.Add(Reading(kBase + i * 2 * kSec, 100.0f - i, 1200.0f));
         s.Stop(kBase + 10 * kSec);
     },
     kBase, kBase + kHour, {"0 n1 c100 r1200", "2 n1 c99 r1200", "4 n1 c98 r1200"}},
    {"GapOfMoreThanAMinute",
     [](Story& s) {
         s.Add(Reading(kBase, 100.0f, 1200.0f));
         s.Add(Reading(kBase + 60 * kSec, 100.0f, 1200.0f));   // exactly a minute: joined
         s.Add(Reading(kBase + 181 * kSec, 99.0f, 1200.0f));   // 121 s later: a gap
         s.Stop(kBase + 200 * kSec);
     },
     kBase, kBase + kHour, {"0 n1 c100 r1200", "60 n1 c100 r1200", "| 181 n1 c99 r1200"}},
    {"FiguresNotGiven",
     [](Story& s) {
         s.Add(Reading(kBase, std::nullopt, std::nullopt));
         s.Add(Reading(kBase + 2 * kSec, 90.0f, std::nullopt, true));
         // Not connected, so the sample counts as d1 and not as b1.
         s.Add(Reading(kBase + 4 * kSec, std::nullopt, std::nullopt, false, false));
         s.Stop(kBase + 10 * kSec);
     },
     kBase, kBase + kHour, {"0 n1 c- r-", "2 n1 b1 c90 r-", "4 n1 d1 c- r-"}},
    {"OldReadingsBecomeMinutes",
     [](Story& s) {
         // Three readings fall into the first minute. Charges 100, 90 and 80 give 80/90/100. Only
         // one of them has a runtime, so the mean is 600 and not 200: a missing figure is left
         // out, not taken as zero. The reading at 61 s starts the second minute.
         s.Add(Reading(kBase + 0 * kSec, 100.0f, std::nullopt));
         s.Add(Reading(kBase + 20 * kSec, 90.0f, 600.0f, true));
         s.Add(Reading(kBase + 40 * kSec, 80.0f, std::nullopt, true));
         s.Add(Reading(kBase + 61 * kSec, 70.0f, 300.0f, false, false));
         s.Rewrite(kBase + 7 * kHour);
     },
     kBase, kBase + kHour, {"0+60 n3 b2 c80/90/100 r600/600/600", "60+60 n1 d1 c70/70/70 r300/300/300"}},
    {"RecentReadingsStayWhenOlderOnesAreReduced",
     [](Story& s) {
         s.Add(Reading(kBase, 100.0f, 1200.0f));
         // 7 hours are 25200 s. This reading is one second old at the rewrite and stays as read,
         // while the one from kBase becomes a minute.
         s.Add(Reading(kBase + 7 * kHour, 99.0f, 1100.0f));
         s.Rewrite(kBase + 7 * kHour + kSec);
     },
     kBase, kBase + kDay, {"0+60 n1 c100/100/100 r1200/1200/1200", "| 25200 n1 c99 r1100"}},
    {"RestartInTheMiddleOfAMinute",
     [](Story& s) {
         s.Add(Reading(kBase + 10 * kSec, 100.0f, 1200.0f));
         // The readings are just 30 s apart, less than the minute that makes a gap, yet a gap is
         // expected: the restart between them breaks the line.
         s.Restart(kBase + 11 * kSec, kBase + 30 * kSec);
         s.Add(Reading(kBase + 40 * kSec, 50.0f, 600.0f));
         s.Stop(kBase + 41 * kSec);
     },
     kBase, kBase + kHour, {"10 n1 c100 r1200", "| 40 n1 c50 r600"}},
    {"RestartInTheMiddleOnceReducedIsOneMinute",
     [](Story& s) {
         s.Add(Reading(kBase + 10 * kSec, 100.0f, 1200.0f));
         // As in the story before, but reduced: readings of two runs share one minute, so 100 and
         // 50 give 50/75/100, and the break inside the minute is no longer shown.
         s.Restart(kBase + 11 * kSec, kBase + 30 * kSec);
         s.Add(Reading(kBase + 40 * kSec, 50.0f, 600.0f));
         s.Rewrite(kBase + 8 * kHour);
     },
     kBase, kBase + kHour, {"0+60 n2 c50/75/100 r600/900/1200"}},
    {"ClockSetBackIsSorted",
     [](Story& s) {
         s.Add(Reading(kBase + 10 * kMin, 100.0f, 1200.0f));
         s.Add(Reading(kBase + 10 * kMin + 2 * kSec, 99.0f, 1200.0f));
         // The query returns samples in order of time, not in the order written. The gap then lies
         // between 302 s and 600 s, although no reading was missed there while the service ran.
         s.Add(Reading(kBase + 5 * kMin, 98.0f, 1200.0f));   // the clock went back 5 minutes
         s.Add(Reading(kBase + 5 * kMin + 2 * kSec, 97.0f, 1200.0f));
         s.Stop(kBase + 6 * kMin);
     },
     kBase, kBase + kHour, {"300 n1 c98 r1200", "302 n1 c97 r1200", "| 600 n1 c100 r1200", "602 n1 c99 r1200"}},
    {"ClockSetBackOverAMinuteOnceReducedIsOneMinute",
     [](Story& s) {
         s.Add(Reading(kBase + 10 * kSec, 100.0f, 1200.0f));
         s.Rewrite(kBase + 7 * kHour);                        // that minute is on disk already
         // The minute already stored holds one reading of 100. The second rewrite has to merge
         // this 80 into it, giving n2 and 80/90/100, rather than write a second minute with the
         // same start.
         s.Add(Reading(kBase + 20 * kSec, 80.0f, 1000.0f));  // the clock back to the same minute
         s.Rewrite(kBase + 7 * kHour + kMin);
     },
     kBase, kBase + kHour, {"0+60 n2 c80/90/100 r1000/1100/1200"}},
    {"ThirtyDaysAndOneMinute",
     [](Story& s) {
         // The query covers all 32 days, so the oldest reading is missing because the rewrite
         // dropped it. The second lies at one day and one minute, 86460 s; the last at 31 days
         // less a second, 2678399 s.
         const std::int64_t now = kBase + 31 * kDay;
         s.Add(Reading(now - 30 * kDay - kMin - kSec, 10.0f, 60.0f));  // 30 days and a minute ago
         s.Add(Reading(now - 30 * kDay + kMin, 20.0f, 120.0f));        // not quite 30 days ago
         s.Add(Reading(now - kSec, 30.0f, 180.0f));
         s.Rewrite(now);
     },
     kBase, kBase + 32 * kDay,
     {"86460+60 n1 c20/20/20 r120/120/120", "| 2678399 n1 c30 r180"}},
};
// clang-format on

class HistoryStoryTest : public ::testing::TestWithParam<StoryCase> {};

// Each story gets a directory of its own, so no history carries over from one to the next.
TEST_P(HistoryStoryTest, PeriodQueryGivesWhatWasRead) {
    pwtest::TempDir dir;
    Story story(dir.str() + "/history.dat");
    GetParam().tell(story);
    EXPECT_EQ(story.Query(GetParam().from, GetParam().to), GetParam().expected);
}

// The names become part of the test names, where gtest accepts letters, digits and underscores and
// wants each one unique.
INSTANTIATE_TEST_SUITE_P(Stories, HistoryStoryTest, ::testing::ValuesIn(kStories),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryStore, WritesAtMostOnceAMinute) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    HistoryStore store(path, {});
    store.Open(kBase);
    const auto sizeAfterOpen = ReadBytes(path).size();
    // Adds 29 readings, from 2 s to 58 s, all within a minute of the first write.
    for (int i = 1; i < 30; ++i) {
        store.Add(Reading(kBase + i * 2 * kSec, 100.0f, 1200.0f));
        store.Advance(kBase + i * 2 * kSec);
    }
    // The first reading went out with the start's mark; the rest waits.
    const auto sizeInMinute = ReadBytes(path).size();
    EXPECT_LE(sizeInMinute, sizeAfterOpen + kHistoryMarkSize + kHistoryReadingSize);
    // 62 s is one minute after the first write at 2 s, so everything waiting goes out now: the
    // file has grown by one mark and all 29 readings, and nothing is pending.
    store.Advance(kBase + kMin + 2 * kSec);
    EXPECT_EQ(ReadBytes(path).size(), sizeAfterOpen + kHistoryMarkSize + 29 * kHistoryReadingSize);
    EXPECT_EQ(store.pendingBytes(), 0u);
}

TEST(HistoryStore, MonthAtThePollStaysWithinAFewMegabytes) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    HistoryStore store(path, {});
    store.Open(kBase);
    const std::int64_t end = kBase + 31 * kDay;
    // One reading every 2 s for 31 days makes 1'339'200, so the size limit below can hold only if
    // old readings are reduced along the way.
    for (std::int64_t t = kBase; t < end; t += 2 * kSec) {
        store.Add(Reading(t, 100.0f, 1200.0f));
        store.Advance(t);
    }
    store.Flush(end);
    const auto bytes = ReadBytes(path);
    EXPECT_LT(bytes.size(), 4u * 1024 * 1024);
    const HistoryContents c = ReadHistory(bytes);
    EXPECT_EQ(c.damagedBytes, 0u);
    // 30 days of minutes, the last hours as read.
    EXPECT_NEAR(static_cast<double>(c.minutes.size()), 30.0 * 1440 - 6 * 60, 2 * 60);
    // 1800 readings make an hour at this poll. Between 6 and 9 hours may remain as read, since a
    // rewrite happens now and then and not for each reading.
    EXPECT_GE(c.readings.size(), 6u * 1800);
    EXPECT_LE(c.readings.size(), 9u * 1800 + 30);
}

TEST(HistoryStore, TornEndIsCutAndTheRestKept) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    {
        // The inner block ends this store before the file is changed behind its back.
        HistoryStore store(path, {});
        store.Open(kBase);
        store.Add(Reading(kBase + kSec, 100.0f, 1200.0f));
        store.Flush(kBase + 2 * kSec);
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        // The length is given because the last byte is zero. In the layout Framed builds, the
        // second byte announces a record of 32 bytes, of which only 4 are there.
        out.write("\x01\x20\x01\x00", 4);  // the start of a reading, cut short
    }
    HistoryStore store(path, {});
    store.Open(kBase + kMin);
    store.Flush(kBase + kMin);
    const HistoryContents c = ReadHistory(ReadBytes(path));
    EXPECT_FALSE(c.tornEnd);
    EXPECT_EQ(c.damagedBytes, 0u);
    EXPECT_EQ(c.readings.size(), 1u);
    // One mark for each of the two starts; the second can be read only because the torn bytes were
    // cut before it was appended.
    EXPECT_EQ(c.marks.size(), 2u);
}

TEST(HistoryStore, DamageInsideIsSteppedOverAndKeptBeside) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    {
        HistoryStore store(path, {});
        store.Open(kBase);
        for (int i = 0; i < 5; ++i) {
            store.Add(Reading(kBase + i * kSec, 100.0f - i, 1200.0f));
        }
        store.Flush(kBase + 10 * kSec);
    }
    auto bytes = ReadBytes(path);
    // Skips the header, the start's mark and the first reading, then flips a byte of the second so
    // that its check fails. This relies on the mark being written before the readings.
    bytes[kHistoryHeaderSize + kHistoryMarkSize + kHistoryReadingSize + 9] ^= 0xFF;  // the 2nd reading
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    HistoryStore store(path, {});
    // There is no Flush before the file is read again: Open itself must have put the file in
    // order.
    store.Open(kBase + kMin);
    const HistoryContents c = ReadHistory(ReadBytes(path));
    EXPECT_EQ(c.damagedBytes, 0u);
    // Only the reading hit is lost; the three after it are found again.
    EXPECT_EQ(c.readings.size(), 4u);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        kept += e.path().filename().string().starts_with("history.dat.damaged-") ? 1 : 0;
    }
    EXPECT_EQ(kept, 1);
}

TEST(HistoryStore, LinkPutInTheFilesPlaceIsReplacedNotFollowed) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    const std::string elsewhere = dir.str() + "/elsewhere";
    std::ofstream(elsewhere) << "not to be touched";
    HistoryStore store(path, {});
    store.Open(kBase);
    store.Flush(kBase);
    // From here the path is a link to a file that is not the store's. Following it on a write
    // would change the text checked at the end.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(elsewhere, path);
    store.Add(Reading(kBase + kMin, 90.0f, 100.0f));
    store.Flush(kBase + kMin);  // refused: a link
    store.Add(Reading(kBase + 2 * kMin, 80.0f, 100.0f));
    store.Flush(kBase + 2 * kMin);  // a new file in the link's place
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    std::ifstream in(elsewhere);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not to be touched");
    // The reading of the refused write was not given up: it went into the new file together with
    // the second.
    EXPECT_EQ(ReadHistory(ReadBytes(path)).readings.size(), 2u);
}

TEST(HistoryStore, FileOfANewerVersionIsKeptBesideAndANewOneBegun) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    auto header = EncodeHistoryHeader();
    // The store takes this byte as the version, so a file it cannot read is set aside under a
    // "newer" name instead of being overwritten.
    header[8] = 2;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), 16);
    HistoryStore store(path, {});
    store.Open(kBase);
    store.Flush(kBase);
    EXPECT_EQ(ReadHistory(ReadBytes(path)).header, HistoryHeaderError::None);
    bool kept = false;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        kept = kept || e.path().filename().string().starts_with("history.dat.newer-");
    }
    EXPECT_TRUE(kept);
}

// Builds a record with a valid check for any kind: kind, size, filler, then a CRC-32 of all before
// it, lowest byte first. The size counts the whole record and has to fit in one byte. Framed(9,
// 10) is 9, 10, four filler bytes and four of check; a size under 6 leaves no room for these
// parts.
std::vector<std::uint8_t> Framed(std::uint8_t kind, std::size_t size) {
    std::vector<std::uint8_t> r(size, 0x55);
    r[0] = kind;
    r[1] = static_cast<std::uint8_t>(size);
    const std::uint32_t crc = HistoryCrc32({r.data(), size - 4});
    for (int i = 0; i < 4; ++i) {
        r[size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    return r;
}

// What lies between two good readings and what the reader must make of it. An unknown kind with a
// good check is no damage; with a broken check its 10 bytes are. A known kind of the wrong size is
// damage even though its check holds.
struct WalkCase {
    const char* name;
    std::vector<std::uint8_t> between;  // bytes between two readings
    std::size_t readings;
    std::size_t damaged;
    bool torn;
};

// clang-format off
const WalkCase kWalks[] = {
    {"NothingBetween",         {},                           2, 0,  false},
    {"LaterKindIsSteppedOver", Framed(9, 10),                2, 0,  false},
    {"LargeLaterKind",         Framed(200, 255),             2, 0,  false},
    {"ReadingOfTheWrongSize",  Framed(1, 20),                2, 20, false},
    {"BrokenCheck",            [] { auto r = Framed(9, 10); r[4] ^= 1; return r; }(), 2, 10, false},
    {"SizeClaimsMoreThanLeft", {0x09, 0xFF, 0x00},            2, 3,  false},
    {"ZeroBytes",              std::vector<std::uint8_t>(100, 0), 2, 100, false},
};
// clang-format on

class HistoryWalkTest : public ::testing::TestWithParam<WalkCase> {};

// The second reading must be found in every case, so a bad size may not end the walk. Three bytes
// claiming 255 look like a torn end, but a good record follows, so they count as damage and the
// good end is the end of the file.
TEST_P(HistoryWalkTest, RecordsAroundAreRead) {
    std::vector<std::uint8_t> file = EncodeHistoryHeader();
    AppendReading(file, Reading(kBase, 50.0f, 10.0f));
    file.insert(file.end(), GetParam().between.begin(), GetParam().between.end());
    AppendReading(file, Reading(kBase + kSec, 49.0f, 10.0f));
    const HistoryContents c = ReadHistory(file);
    EXPECT_EQ(c.readings.size(), GetParam().readings);
    EXPECT_EQ(c.damagedBytes, GetParam().damaged);
    EXPECT_EQ(c.tornEnd, GetParam().torn);
    EXPECT_EQ(c.goodEnd, file.size());
}

INSTANTIATE_TEST_SUITE_P(Walks, HistoryWalkTest, ::testing::ValuesIn(kWalks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFormat, EndCutAnywhereInsideTheLastRecordIsATornEnd) {
    std::vector<std::uint8_t> whole = EncodeHistoryHeader();
    AppendReading(whole, Reading(kBase, 50.0f, 10.0f));
    HistoryMinute m;
    m.startMs = kBase;
    m.readings = 3;
    AppendMinute(whole, m);
    // Stops one short of the record's size, so at least one byte of the minute is left; cutting
    // all of it would leave a clean end. The good end must be just after the reading, where the
    // next record can be appended.
    for (std::size_t cut = 1; cut < kHistoryMinuteSize; ++cut) {
        const std::vector<std::uint8_t> file(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut));
        const HistoryContents c = ReadHistory(file);
        EXPECT_TRUE(c.tornEnd) << cut;
        EXPECT_EQ(c.damagedBytes, 0u) << cut;
        EXPECT_EQ(c.readings.size(), 1u) << cut;
        EXPECT_EQ(c.goodEnd, kHistoryHeaderSize + kHistoryReadingSize) << cut;
    }
}

TEST(HistoryFormat, RecordsComeBackAsWritten) {
    // Has no runtime and, being on battery, no input voltage, so figures not given must come back
    // as such and not as zero. The 123 ms check that the time is not rounded.
    HistoryReading r = Reading(kBase + 123, 87.5f, std::nullopt, true);
    HistoryMinute m;
    m.startMs = kBase;
    m.readings = 30;
    m.onBattery = 12;
    m.disconnected = 1;
    m.figures[2] = FigureStats{10.0f, 15.5f, 20.0f};
    std::vector<std::uint8_t> file = EncodeHistoryHeader();
    AppendReading(file, r);
    AppendMinute(file, m);
    AppendMark(file, HistoryMark{kBase + 5, HistoryMarkKind::Shutdown});
    const HistoryContents c = ReadHistory(file);
    ASSERT_EQ(c.readings.size(), 1u);
    EXPECT_EQ(c.readings[0], r);
    ASSERT_EQ(c.minutes.size(), 1u);
    EXPECT_EQ(c.minutes[0], m);
    ASSERT_EQ(c.marks.size(), 1u);
    EXPECT_EQ(c.marks[0], (HistoryMark{kBase + 5, HistoryMarkKind::Shutdown}));
}

// A service killed at any moment of its writes, again and again: the file it
// leaves is always a history whose every record checks, and each start finds
// what the runs before it wrote.
TEST(HistoryStore, KillLoopNeverLeavesItDamaged) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    std::size_t lastReadings = 0;
    // The wait before the kill changes with the round, 20 ms in the first and about 28 ms in the
    // second, so that it strikes at different points of the writing.
    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves its loop, so it cannot go on into the rest of the test; only the
        // kill ends it.
        if (child == 0) {
            HistoryStore store(path, {});
            std::int64_t t = kBase + static_cast<std::int64_t>(round) * kDay;
            store.Open(t);
            for (;;) {
                t += 2 * kSec;
                HistoryReading r = Reading(t, static_cast<float>(t % 100), 1200.0f);
                store.Add(r);
                // Writes every step and rewrites often, so kills land in both.
                store.Flush(t);
                // True at every 25th step. The time passed is 5 h 59 min ahead, which makes the
                // readings just fed look almost six hours old.
                if (t % (50 * kSec) == 0) {
                    store.RewriteNow(t + 5 * kHour + 59 * kMin);
                }
            }
        }
        ::usleep(static_cast<useconds_t>(20000 + (round * 7919) % 60000));
        ::kill(child, SIGKILL);
        // The child is waited for before the file is read, so nothing is writing to it any more.
        int status = 0;
        ::waitpid(child, &status, 0);
        const auto bytes = ReadBytes(path);
        const HistoryContents c = ReadHistory(bytes);
        ASSERT_EQ(c.header, HistoryHeaderError::None) << "round " << round;
        // A torn end is allowed at this point, as the kill may cut a record short; damage before
        // the end is not.
        ASSERT_EQ(c.damagedBytes, 0u) << "round " << round;
        for (const HistoryReading& r : c.readings) {
            ASSERT_EQ(*r.figure(HistoryFigure::Charge), static_cast<float>(r.timeMs % 100));
        }
        // A new start cuts a torn end and keeps the rest.
        HistoryStore store(path, {});
        // One second after the child's start and so before its first reading at 2 s: this start
        // also sees a clock set back. The store ends with the round, before the next fork.
        store.Open(kBase + static_cast<std::int64_t>(round) * kDay + kSec);
        store.Flush(kBase + static_cast<std::int64_t>(round) * kDay + kSec);
        const HistoryContents after = ReadHistory(ReadBytes(path));
        ASSERT_FALSE(after.tornEnd);
        ASSERT_EQ(after.damagedBytes, 0u);
        ASSERT_EQ(after.readings.size() + after.minutes.size() > 0 || round == 0, true);
        // Counts readings and minutes together, because a start may reduce readings to minutes. If
        // the killed run left something, something must still be there.
        ASSERT_GE(after.readings.size() + after.minutes.size(), c.readings.size() + c.minutes.size() > 0 ? 1u : 0u);
        lastReadings = after.readings.size();
    }
    // Keeps the loop from passing on files that never held a reading.
    EXPECT_GT(lastReadings, 0u);
}

}  // namespace
