/*
 * Checks the figures and texts behind the history window without opening one: outages found in
 * samples, graph columns, CSV text, file loading, paths and notices. Small periods are written as
 * shorthand rows that Period turns into samples after a fixed start time, and Render turns the
 * outages found back into short strings, so a table row holds both input and expected result. Two
 * tests take the bytes of MadeUpMonth instead, so reading, querying and loading run on a month of
 * data. The path test sets both folder variables first, so its expected paths are known.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "dialogs/ClosedFilesIni.h"
#include "history/HistoryGraphData.h"
#include "tests/history/MadeUpMonth.h"
#include "tests/support/TempDir.h"

namespace {

// This is 2027-01-15 08:00:00 UTC, a whole minute, so "M" samples at multiples of 60000 start on
// minute boundaries. The times expected by the CSV test follow from it.
constexpr std::int64_t kBase = 1'800'000'000'000;
constexpr std::int64_t kSec = 1000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr std::int64_t kDay = 24 * 60 * kMin;

// A sample in a line: "R" a reading, "M" a minute; then "b" on battery, "l"
// on line, "d" not connected; "g" a gap before it; the charge after "c".
struct S {
    // Milliseconds after kBase; Period adds the base.
    std::int64_t t;
    // Letters are searched for one by one, so their order is free. "R" is never looked up: a
    // sample without "M" is a reading.
    const char* what;
    std::optional<float> charge = std::nullopt;
};

// Samples go in as listed, without sorting, so a row has to be written in time order. Marks are
// taken by value because their times are shifted here, and the table rows they come from are
// const.
HistoryPeriod Period(const std::vector<S>& samples, std::vector<HistoryMark> marks = {}) {
    HistoryPeriod p;
    for (const S& s : samples) {
        HistorySample x;
        x.timeMs = kBase + s.t;
        const std::string w = s.what;
        x.spanMs = w.find('M') != std::string::npos ? kMin : 0;
        // A minute stands for six readings, one every 10 s, and a single reading for itself. The
        // counts below must not exceed this number.
        x.readings = x.spanMs != 0 ? 6 : 1;
        const bool b = w.find('b') != std::string::npos;
        const bool l = w.find('l') != std::string::npos;
        const bool d = w.find('d') != std::string::npos;
        if (x.spanMs == 0) {
            x.onBattery = b ? 1 : 0;
            x.disconnected = d ? 1 : 0;
        } else {
            // "Mbl" is a minute with both states: 3 of its 6 readings on battery. "Mb" gives 6 and
            // "Ml" gives 0, the whole minute in one state.
            x.onBattery = b ? (l ? 3 : 6) : 0;
            x.disconnected = d ? 6 : 0;
        }
        x.gapBefore = w.find('g') != std::string::npos;
        // Without a charge the figure stays unset rather than zero, so a row can tell "not given"
        // from "empty battery".
        if (s.charge) {
            x.figures[0] = FigureStats{*s.charge, *s.charge, *s.charge};
        }
        p.samples.push_back(x);
    }
    for (HistoryMark& m : marks) {
        m.timeMs += kBase;
    }
    p.marks = std::move(marks);
    return p;
}

// Each outage becomes start+length in whole seconds after kBase, then the lowest charge or "c-"
// when none was given, then its flags. An outage from 2000 to 6000 ms with a lowest charge of 97
// reads "2+4 c97;". Fractions are cut off, so rows should keep to whole seconds and whole charges.
std::string Render(const std::vector<Outage>& outages) {
    std::string out;
    for (const Outage& o : outages) {
        out += std::to_string((o.startMs - kBase) / kSec) + "+" + std::to_string(o.lengthMs / kSec);
        out += o.lowestCharge ? " c" + std::to_string(static_cast<int>(*o.lowestCharge)) : " c-";
        out += o.shutdownFollowed ? " shutdown" : "";
        out += o.ongoing ? " ongoing" : "";
        out += ";";
    }
    return out;
}

struct OutageCase {
    const char* name;
    std::vector<S> samples;
    std::vector<HistoryMark> marks;
    std::string expected;
};

// clang-format off
const OutageCase kOutages[] = {
    {"None", {{0, "Rl", 100}, {2000, "Rl", 100}}, {}, ""},
    {"ReadingsOnBatteryUntilOnLine",
     {{0, "Rl", 100}, {2000, "Rb", 99}, {4000, "Rb", 97}, {6000, "Rl", 97}}, {}, "2+4 c97;"},
    {"NotConnectedInsideDoesNotEndIt",
     {{0, "Rb", 90}, {2000, "Rd"}, {4000, "Rb", 80}, {6000, "Rl", 81}}, {}, "0+6 c80;"},
    {"MinuteWithBothEndsWithIt",
     {{0, "Mb", 90}, {60000, "Mbl", 85}, {120000, "Ml", 86}}, {}, "0+120 c85;"},
    {"MinuteWithBothBeginsIt",
     {{0, "Ml", 100}, {60000, "Mbl", 95}, {120000, "Mb", 90}, {180000, "Ml", 91}}, {},
     "60+120 c90;"},
    {"StillOnBatteryAtTheEnd", {{0, "Rl", 100}, {2000, "Rb", 99}, {4000, "Rb", 98}}, {},
     "2+2 c98 ongoing;"},
    {"ShutdownFollowed",
     {{0, "Rb", 40}, {2000, "Rb", 30}, {3600000, "gRl", 35}},
     {{5000, HistoryMarkKind::Shutdown}}, "0+2 c30 shutdown;"},
    {"ShutdownLongAfterIsAnotherStory",
     {{0, "Rb", 40}, {2000, "Rl", 30}},
     {{3600000, HistoryMarkKind::Shutdown}}, "0+2 c40;"},
    {"TwoOutages",
     {{0, "Rb", 90}, {2000, "Rl", 90}, {4000, "Rb"}, {6000, "Rl"}}, {}, "0+2 c90;4+2 c-;"},
};
// clang-format on

class OutageTest : public ::testing::TestWithParam<OutageCase> {};

// The rows fix where an outage ends. It runs to the first on-line sample, but with a gap before
// that sample it stops at the last one on battery: in ShutdownFollowed at 2 s, not at 3600 s. A
// mixed minute counts in full, so one at 60 s ends the outage at 120 s. The on-line sample's own
// charge is left out: 40 then 30 on line gives c40.
TEST_P(OutageTest, FoundFromTheSamples) {
    EXPECT_EQ(Render(FindOutages(Period(GetParam().samples, GetParam().marks))),
              GetParam().expected);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Outages, OutageTest, ::testing::ValuesIn(kOutages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphColumns, SamplesFallIntoTheirColumnsAndGapsAreKept) {
    const HistoryPeriod p = Period({{0, "Rl", 100},
                                    {1000, "Rl", 90},
                                    {5000, "gRb", 50},
                                    {9999, "Rd"}},
                                   {{9000, HistoryMarkKind::Shutdown}});
    // Ten seconds in five columns make 2 s each: the samples at 0 and 1000 ms share column 0, 5000
    // falls in column 2, and 9999 in column 4 along with the mark at 9000. Column 1 gets nothing
    // but must still be there, or later columns would shift.
    const auto cols = ReduceToColumns(p, kBase, kBase + 10 * kSec, 5);
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[0].readings, 2u);
    ASSERT_TRUE(cols[0].figures[0]);
    EXPECT_EQ(cols[0].figures[0]->min, 90.0f);
    // The mean of 100 and 90, each reading weighing the same.
    EXPECT_EQ(cols[0].figures[0]->mean, 95.0f);
    EXPECT_EQ(cols[0].figures[0]->max, 100.0f);
    EXPECT_EQ(cols[1].readings, 0u);
    EXPECT_TRUE(cols[2].gapBefore);
    EXPECT_EQ(cols[2].onBattery, 1u);
    EXPECT_EQ(cols[4].disconnected, 1u);
    EXPECT_TRUE(cols[4].shutdown);
    EXPECT_EQ(cols[4].endMs, kBase + 10 * kSec);
}

TEST(HistoryCsv, HeaderIsoTimesAndEmptyWhereNotGiven) {
    // In a POSIX TZ string the sign is reversed: "CET-1" is one hour ahead of UTC, so kBase prints
    // as 09:00:00+01:00. The tzset call makes the C library take up the new value.
    pwtest::ScopedEnv tz("TZ", "CET-1");
    ::tzset();
    // One row of each kind: a plain reading, one not connected, whose figures and battery field
    // stay empty, and a mixed minute, whose battery field is the share 3/6 = 0.5.
    HistoryPeriod p = Period({{0, "Rl", 87.5f}, {2000, "Rd"}, {60000, "Mbl", 50}});
    p.samples[0].figures[3] = FigureStats{230.5f, 230.5f, 230.5f};
    const std::string csv = ExportCsv(p);
    ::unsetenv("TZ");
    EXPECT_EQ(csv,
              "time,charge (%),runtime (s),load (%),input voltage (V),on battery,connected\n"
              "2027-01-15T09:00:00+01:00,87.5,,,230.5,0,1\n"
              "2027-01-15T09:00:02+01:00,,,,,,0\n"
              "2027-01-15T09:01:00+01:00,50,,,,0.5,1\n");
}

TEST(MadeUpMonthHistory, OutagesOfAMonthAreAllListed) {
    const std::int64_t now = kBase + 40 * kDay;
    const HistoryContents c = ReadHistory(MadeUpMonth(now));
    ASSERT_EQ(c.damagedBytes, 0u);
    const HistoryPeriod p = QueryHistory(c, now - 30 * kDay, now);
    // Outages are compared by index below, so they must come out oldest first, the order of
    // MadeUpOutages.
    const auto outages = FindOutages(p);
    ASSERT_EQ(outages.size(), MadeUpOutages().size());
    for (std::size_t i = 0; i < outages.size(); ++i) {
        const MadeUpOutage& m = MadeUpOutages()[i];
        // Old data is kept per minute, so a start may be off by one minute, and a length by one
        // minute at either end.
        EXPECT_NEAR(static_cast<double>(outages[i].startMs), static_cast<double>(now - m.agoMs),
                    kMin) << i;
        EXPECT_NEAR(static_cast<double>(outages[i].lengthMs), static_cast<double>(m.lengthMs),
                    2 * kMin) << i;
        EXPECT_EQ(outages[i].shutdownFollowed, m.shutdown) << i;
        EXPECT_TRUE(outages[i].lowestCharge) << i;
    }
}

TEST(HistoryFile, LoadedFromTheFileAndRefusedWhenNotOne) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/history.dat";
    EXPECT_EQ(LoadHistoryFile(path).error, HistoryLoadError::Missing);
    const auto bytes = MadeUpMonth(kBase);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const LoadedHistory loaded = LoadHistoryFile(path);
    EXPECT_EQ(loaded.error, HistoryLoadError::None);
    // Thirty days have 43200 minutes. The two hours switched off and the newest stretch, stored as
    // single readings, are missing from them, hence the lower bound.
    EXPECT_GT(loaded.contents.minutes.size(), 40000u);
    const std::string link = dir.str() + "/link.dat";
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    // The link points to the valid file loaded above, so it is refused for being a link, not for
    // its contents.
    EXPECT_EQ(LoadHistoryFile(link).error, HistoryLoadError::Unreadable);
    std::ofstream(dir.str() + "/junk.dat") << "not a history";
    EXPECT_EQ(LoadHistoryFile(dir.str() + "/junk.dat").error, HistoryLoadError::NotHistory);
}

TEST(HistoryFile, BesideTheClosedFilesOfTheSameService) {
    pwtest::ScopedEnv home("PYLONWATCH_HOME", "/tmp/own-home");
    pwtest::ScopedEnv system("PYLONWATCH_SYSTEM_STATE_DIR", "/tmp/system-state");
    EXPECT_EQ(HistoryFilePathFor(std::nullopt), "/tmp/own-home/history.dat");
    EXPECT_EQ(HistoryFilePathFor(::geteuid()), "/tmp/own-home/history.dat");
    // The history must sit in the same folder as the closed-files ini for every holder tried:
    // none, this user, root and other user ids. If one path rule changes, the other has to follow.
    for (const std::optional<uid_t> holder :
         {std::optional<uid_t>(), std::optional<uid_t>(::geteuid()), std::optional<uid_t>(0),
          std::optional<uid_t>(101), std::optional<uid_t>(65534), std::optional<uid_t>(4321)}) {
        const std::string ini = ClosedFilesIniPathFor(holder);
        EXPECT_EQ(HistoryFilePathFor(holder), ini.substr(0, ini.rfind('/')) + "/history.dat");
    }
}

}  // namespace

// The readout's power word: "not connected" only when no reading of the
// column was connected; any reading on battery says "on battery".
struct PowerRow {
    const char* name;
    std::uint32_t readings;
    std::uint32_t onBattery;
    std::uint32_t disconnected;
    const char* said;
};
const PowerRow kPowerRows[] = {
    {"NoReading", 0, 0, 0, "no reading"},
    {"OnLine", 3, 0, 0, "on line"},
    {"OneOnBattery", 3, 1, 0, "on battery"},
    {"PartlyDisconnected", 3, 0, 2, "on line"},
    {"PartlyDisconnectedOnBattery", 3, 1, 2, "on battery"},
    {"AllDisconnected", 3, 0, 3, "not connected"},
};
class ColumnPowerTest : public ::testing::TestWithParam<PowerRow> {};
// The counts are set directly, without samples. In the NoReading row disconnected equals readings
// too, 0 and 0, so the empty column must be told apart before asking whether all were
// disconnected.
TEST_P(ColumnPowerTest, SaysThePowerOfItsReadings) {
    GraphColumn column;
    column.readings = GetParam().readings;
    column.onBattery = GetParam().onBattery;
    column.disconnected = GetParam().disconnected;
    EXPECT_EQ(ColumnPowerText(column), GetParam().said);
}
INSTANTIATE_TEST_SUITE_P(Columns, ColumnPowerTest, ::testing::ValuesIn(kPowerRows),
                         [](const auto& info) { return std::string(info.param.name); });

// One object goes through the errors in turn. The detail set for Unreadable is still there for
// NotHistory, whose text must not show it.
TEST(HistoryNotice, NamesTheFileAndSaysNothingWhenItWasRead) {
    LoadedHistory history;
    EXPECT_EQ(HistoryNotice(history, "/x/history.dat"), "");
    history.error = HistoryLoadError::Missing;
    EXPECT_EQ(HistoryNotice(history, "/x/history.dat"),
              "The service has kept no history yet (/x/history.dat).");
    history.error = HistoryLoadError::Unreadable;
    history.detail = "Permission denied";
    EXPECT_EQ(HistoryNotice(history, "/x/history.dat"),
              "Cannot read the history /x/history.dat: Permission denied.");
    history.error = HistoryLoadError::NotHistory;
    EXPECT_EQ(HistoryNotice(history, "/x/history.dat"), "/x/history.dat is not a history file.");
}

TEST(HistoryReadout, SecondsOnlyForPeriodsOfTwoHoursOrLess) {
    EXPECT_TRUE(TimesWithSeconds(kHistorySpans[0].spanMs));
    EXPECT_TRUE(TimesWithSeconds(2LL * 3600 * 1000));
    // Exactly 7200000 ms still shows seconds; one millisecond more does not.
    EXPECT_FALSE(TimesWithSeconds(2LL * 3600 * 1000 + 1));
    EXPECT_FALSE(TimesWithSeconds(kHistorySpans[1].spanMs));
}
