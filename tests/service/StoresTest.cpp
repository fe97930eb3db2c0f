// The service's files: the event log store, the settings store and the
// atomic replacement they share.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "eventlog/ArchiveReader.h"
#include "eventlog/ArchiveWriter.h"
#include "eventlog/CEventList.h"
#include "link/ServiceCodes.h"
#include "service/store/AtomicFile.h"
#include "service/store/LogStore.h"
#include "service/store/SettingsStore.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Exercises the stores against real files, with a fresh temporary directory for each scenario.
// Most tests follow one path: bytes reach a file through Save or WriteBytes, a second store loads
// them, and the result is compared with the raw file bytes or with what Decode reads from the
// store's image. The damaged-file cases go the other way, writing crafted bytes first and checking
// the status, the note and what was salvaged. The last tests work at file level: failed writes,
// leftover temporaries, copies of damaged logs and paths that are not regular files.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Copies the records into a vector, which has the size, indexing and equality that the tests
// compare with.
std::vector<CEventRecord> Records(const CEventList& list) {
    std::vector<CEventRecord> records;
    for (const CEventRecord& r : list) {
        records.push_back(r);
    }
    return records;
}

// The image as the monitor decodes it.
std::vector<CEventRecord> Decode(const std::vector<std::uint8_t>& image, ArchiveError& result) {
    CEventList list;
    ArchiveReader reader(image);
    // Whatever was read is returned even when the result is an error, so callers must check the
    // result as well as the records.
    result = list.Serialize(reader);
    return Records(list);
}

// The alphabet repeats rather than one letter, so a text that lost or shifted characters differs
// from the expected one even when its length is right.
std::string Text(std::size_t length) {
    std::string text(length, 'x');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + i % 26);
    }
    return text;
}

class TextLength : public testing::TestWithParam<std::size_t> {};

// Every length form of the archive string survives the store, its file and a
// restart; a text that cannot fit one reply is cut, never dropped.
TEST_P(TextLength, SurvivesSaveAndReload) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    const std::string text = Text(GetParam());
    const CEventRecord record(1136171045, text, HostAddressFromOctets(192, 168, 1, 10));
    {
        // The inner scope destroys the first store before the second one opens the same path, so
        // nothing but the file carries the records over.
        LogStore store(path);
        // An older record goes in first to show what gives way: it stays beside a short text and
        // is dropped when the long one needs the whole reply.
        store.Append(CEventRecord(1, "before", 0));
        store.Append(record);
        ASSERT_TRUE(store.Save());
    }
    LogStore reloaded(path);
    std::string note;
    ASSERT_EQ(reloaded.Load(note), LogStore::LoadStatus::Loaded) << note;
    const std::vector<std::uint8_t> image = reloaded.Image();
    // The image travels behind a datagram header, so the two together must fit one UDP payload.
    EXPECT_LE(image.size() + DATAGRAM_HEADER_SIZE, MAX_UDP_PAYLOAD);
    EXPECT_EQ(image, FileBytes(path));

    ArchiveError result = ArchiveError::None;
    const std::vector<CEventRecord> decoded = Decode(image, result);
    ASSERT_EQ(result, ArchiveError::None);
    ASSERT_FALSE(decoded.empty());
    const CEventRecord& newest = decoded.back();
    EXPECT_EQ(newest.m_time, record.m_time);
    EXPECT_EQ(newest.m_hostAddress, record.m_hostAddress);
    // Of the lengths used, 0, 254 and 255 take this branch and must come back whole beside the
    // older record; 65533, 65534 and 70000 are cut.
    if (GetParam() <= 65000) {
        EXPECT_EQ(newest.m_description, text);
        EXPECT_EQ(decoded.size(), 2u);
    } else {
        // Cut to what fits beside the count in one reply, and nothing more.
        EXPECT_EQ(decoded.size(), 1u);
        // Comparing with a prefix of the same length proves that the cut took characters from the
        // end and altered none of those left.
        EXPECT_EQ(newest.m_description, text.substr(0, newest.m_description.size()));
        EXPECT_GT(newest.m_description.size(), 65400u);
        // The lower bound catches a cut that is too generous: at most 16 bytes of the payload may
        // stay unused.
        EXPECT_GE(image.size() + DATAGRAM_HEADER_SIZE, MAX_UDP_PAYLOAD - 16);
    }
}

// The lengths sit on both sides of the points where the archive's length prefix changes form, at
// 255 and at 65534, with the empty text and one far beyond a reply added.
INSTANTIATE_TEST_SUITE_P(LengthForms, TextLength, testing::Values(0, 254, 255, 65533, 65534, 70000),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST(LogStore, KeepsTheNewestRecordsWhenTheLogOutgrowsOneReply) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    LogStore store(path);
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i) {
        store.Append(CEventRecord(i, "event number " + std::to_string(i), 0));
        // Checked after every append, because the limit must hold at any moment an image could be
        // asked for, not just once the log is saved.
        ASSERT_LE(store.ImageSize(), LogStore::kMaxImageSize);
    }
    // ImageSize must agree with the bytes really produced, since the limit checks in this test
    // rest on it.
    EXPECT_EQ(store.ImageSize(), store.Image().size());
    const std::vector<CEventRecord> kept = Records(store.List());
    ASSERT_GT(kept.size(), 100u);
    ASSERT_LT(kept.size(), static_cast<std::size_t>(kCount));
    // The newest, in order, with no gap; the oldest are the ones gone.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Times equal the append index, so the first kept time is the number of records dropped.
        // If 2500 of 5000 were kept, they would run from 2500 to 4999.
        EXPECT_EQ(kept[i].m_time, static_cast<int>(kCount - kept.size() + i));
    }
    // One more record would not have fitted beside the oldest one kept.
    EXPECT_GT(store.ImageSize() + 4 + 1 + 19 + 4, LogStore::kMaxImageSize);

    ASSERT_TRUE(store.Save());
    LogStore reloaded(path);
    std::string note;
    ASSERT_EQ(reloaded.Load(note), LogStore::LoadStatus::Loaded);
    EXPECT_EQ(Records(reloaded.List()), kept);
}

TEST(LogStore, ClearEmptiesTheLogAndItsFile) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    LogStore store(path);
    store.Append(CEventRecord(5, "AC Failure", 0));
    ASSERT_TRUE(store.Save());
    store.Clear();
    // Clearing counts as an unsaved change; the file is checked after the next Save, when it holds
    // just a four-byte count of zero.
    EXPECT_TRUE(store.Dirty());
    ASSERT_TRUE(store.Save());
    EXPECT_EQ(FileBytes(path), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(store.Image(), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(LogStore, ReadsALogWrittenWithWideStrings) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    // The name is copied into a string because a later setlocale call may overwrite the storage
    // the returned pointer refers to.
    const std::string old = std::setlocale(LC_CTYPE, nullptr);
    // A null return means the locale is not installed and the current one is unchanged; the
    // non-ASCII text is then left out instead of failing the test.
    const bool utf8 = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    std::vector<std::string> texts = {"", "AC Failure", Text(300)};
    if (utf8) {
        // Holds a two-byte and a three-byte UTF-8 sequence, so a conversion that handles just
        // ASCII would show.
        texts.push_back("Z\xC3\xBCrich \xE2\x82\xAC");
    }
    CEventList list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        list.AddTail(CEventRecord(static_cast<int>(i), texts[i], 7));
    }
    WriteBytes(path, WriteEventListImage(list, /*wide=*/true));

    LogStore store(path);
    std::string note;
    // EXPECT and not ASSERT: returning here would skip the line that restores the locale and leave
    // it changed for later tests.
    EXPECT_EQ(store.Load(note), LogStore::LoadStatus::Loaded) << note;
    std::vector<std::string> loaded;
    for (const CEventRecord& r : store.List()) {
        loaded.push_back(r.m_description);
    }
    std::setlocale(LC_CTYPE, old.c_str());
    EXPECT_EQ(loaded, texts);
}

struct DamagedLog {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t recordsKept;
};

// Builds a log whose count promises more than follows. The count is little-endian, so setting its
// first byte turns 2 into 3, and the lone byte at the end is one of the four that a time needs.
std::vector<std::uint8_t> ThreeCountedTwoWritten() {
    CEventList list;
    list.AddTail(CEventRecord(1, "one", 0));
    list.AddTail(CEventRecord(2, "two", 0));
    std::vector<std::uint8_t> image = WriteEventListImage(list);
    image[0] = 3;
    image.push_back(9);  // a third record cut inside its time
    return image;
}

class DamagedLogFile : public testing::TestWithParam<DamagedLog> {};

// In the case of the text "hello", the first four letters are taken as a huge count and one byte
// is left, too few for a record, so nothing is kept. The file with two good records behind a count
// of three keeps both.
TEST_P(DamagedLogFile, StartsWithTheRecordsThatCanBeRead) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    WriteBytes(path, GetParam().bytes);
    LogStore store(path);
    std::string note;
    EXPECT_EQ(store.Load(note), LogStore::LoadStatus::Damaged);
    EXPECT_FALSE(note.empty());
    EXPECT_EQ(store.List().GetCount(), GetParam().recordsKept);
    // The image sent is whole again, whatever the file held.
    ArchiveError result = ArchiveError::None;
    // Decoding without an error shows that the count was rebuilt from the records kept and not
    // copied from the damaged file.
    EXPECT_EQ(Decode(store.Image(), result).size(), GetParam().recordsKept);
    EXPECT_EQ(result, ArchiveError::None);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Files, DamagedLogFile, testing::Values(
    DamagedLog{"Empty",              {},                                  0},
    DamagedLog{"ShortCount",         {1, 0},                              0},
    DamagedLog{"Text",               {'h', 'e', 'l', 'l', 'o'},           0},
    DamagedLog{"HugeCount",          {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3},   0},
    DamagedLog{"HugeStringLength",   {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0},
    DamagedLog{"CountSaysThreeHasTwo", ThreeCountedTwoWritten(),          2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(LogStore, UnreadableFileStartsEmpty) {
    pwtest::TempDir dir;
    fs::create_directory(dir.path() / "PWEvt.dat");  // a directory in its place
    LogStore store((dir.path() / "PWEvt.dat").string());
    std::string note;
    // Failed is distinct from Damaged: here no bytes could be read at all, whereas a damaged log
    // was read but did not parse whole.
    EXPECT_EQ(store.Load(note), LogStore::LoadStatus::Failed);
    EXPECT_TRUE(store.List().IsEmpty());
}

struct SettingsFile {
    const char* name;
    std::size_t size;  // SIZE_MAX: no file
    SettingsStore::LoadStatus status;
};

class SettingsFiles : public testing::TestWithParam<SettingsFile> {};

TEST_P(SettingsFiles, LoadWhatCanBeRead) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWSettings.dat";
    std::vector<std::uint8_t> bytes;
    // The SIZE_MAX test must come first; without it the missing-file case would try to fill memory
    // with bytes.
    for (std::size_t i = 0; GetParam().size != SIZE_MAX && i < GetParam().size; ++i) {
        // Values run from 0x80 to 0xBC and repeat every 61 bytes, so bytes read from a slightly
        // wrong offset do not match.
        bytes.push_back(static_cast<std::uint8_t>(0x80 + i % 61));
    }
    if (GetParam().size != SIZE_MAX) {
        WriteBytes(path, bytes);
    }
    SettingsRecord record;
    std::string note;
    EXPECT_EQ(SettingsStore(path).Load(record, note), GetParam().status);
    const SettingsRecord defaults = SettingsStore::Defaults();
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        // Bytes present in the file win and defaults fill the rest: with 13 bytes, indexes 0 to 12
        // come from the file and 13 onwards from the defaults. An overlong file supplies the whole
        // record but still counts as damaged.
        const std::uint8_t expected = i < bytes.size() ? bytes[i] : defaults.bytes()[i];
        ASSERT_EQ(record.bytes()[i], expected) << "byte " << i;
    }
    // A missing file is a normal first start, so like a good one it leaves no note; a damaged one
    // must explain itself.
    EXPECT_EQ(note.empty(), GetParam().status == SettingsStore::LoadStatus::Loaded ||
                                GetParam().status == SettingsStore::LoadStatus::Missing);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sizes, SettingsFiles, testing::Values(
    SettingsFile{"Missing", SIZE_MAX, SettingsStore::LoadStatus::Missing},
    SettingsFile{"Whole",   280,      SettingsStore::LoadStatus::Loaded},
    SettingsFile{"Empty",   0,        SettingsStore::LoadStatus::Damaged},
    SettingsFile{"Short",   13,       SettingsStore::LoadStatus::Damaged},
    SettingsFile{"OneShort", 279,     SettingsStore::LoadStatus::Damaged},
    SettingsFile{"Long",    1000,     SettingsStore::LoadStatus::Damaged}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SettingsStore, SavedRecordComesBackByteForByte) {
    pwtest::TempDir dir;
    SettingsStore store(dir.str() + "/PWSettings.dat");
    SettingsRecord record = SettingsStore::Defaults();
    for (std::size_t i = 0; i < SettingsRecord::kHeadSize; ++i) {
        record.bytes()[i] = static_cast<std::uint8_t>(0xF0 ^ i);
    }
    // The setters run after the pattern fill, so that it cannot overwrite what they store.
    record.setAcFailDelaySec(90);
    record.setRunProgramPath("/usr/local/bin/before-shutdown");
    ASSERT_TRUE(store.Save(record));
    SettingsRecord loaded;
    std::string note;
    ASSERT_EQ(store.Load(loaded, note), SettingsStore::LoadStatus::Loaded);
    EXPECT_EQ(loaded.bytes(), record.bytes());
    // The saved file must be readable and writable by its owner alone, mode 0600.
    EXPECT_EQ(fs::status(store.path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A full disk in the middle of a save: the write fails, the old file stays
// as it was, and no temporary file is left. The file size limit stands in
// for the full disk (the write fails the same way, part way through).
TEST(AtomicFile, FailedWriteKeepsTheOldFile) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    const std::vector<std::uint8_t> old(300, 0x5A);
    ASSERT_TRUE(WriteFileAtomically(path, old));

    // The size limit and the signal setting apply to a whole process, so a child takes them on and
    // the other tests are unaffected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would kill the child at the limit; ignored, it lets write return an
        // error that Save can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        LogStore store(path);
        // Each record takes 41 bytes: 4 of time, 1 of length, 32 of text and 4 of address. A
        // thousand make about 41000, well past the 4096 allowed.
        for (int i = 0; i < 1000; ++i) {
            store.Append(CEventRecord(i, "a record that makes the log grow", 0));
        }
        std::string error;
        const bool saved = store.Save(&error);
        // A failed expectation in the child would not reach the parent, so the exit code carries
        // the verdict. _exit also keeps the child from flushing output buffers inherited from the
        // parent.
        _exit(!saved && !error.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the oversized save did not fail";
    EXPECT_EQ(FileBytes(path), old);
    // One directory entry means that the old file is there and no temporary was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, WriteIntoAMissingDirectoryFailsCleanly) {
    pwtest::TempDir dir;
    std::string error;
    EXPECT_FALSE(
        WriteFileAtomically(dir.str() + "/no/such/file", std::vector<std::uint8_t>{1}, &error));
    EXPECT_FALSE(error.empty());
}

TEST(AtomicFile, LeftoversOfAKilledWriteAreRemovedOnlyForThatFile) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/PWEvt.dat";
    WriteBytes(dir.path() / ".PWEvt.dat.tmp.123.0", {1, 2});
    WriteBytes(dir.path() / ".PWEvt.dat.tmp.456.7", {3});
    WriteBytes(dir.path() / ".PWSettings.dat.tmp.1.0", {4});
    WriteBytes(dir.path() / "PWEvt.dat", {0, 0, 0, 0});
    // The two leftovers named after PWEvt.dat go, whatever numbers end their names; the settings
    // file's leftover and the log itself must stay.
    EXPECT_EQ(RemoveStaleTemporaries(path), 2);
    EXPECT_TRUE(fs::exists(dir.path() / ".PWSettings.dat.tmp.1.0"));
    EXPECT_TRUE(fs::exists(dir.path() / "PWEvt.dat"));
}

// A log that did not read whole is kept, byte for byte, beside the new one
// before the first save rewrites it; once, and only for a damaged log.
TEST(LogStore, KeepsADamagedFileBeforeRewritingIt) {
    // The whole log is the control: the same steps must then leave no copy and say nothing.
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        pwtest::TempDir dir;
        const std::string path = dir.str() + "/PWEvt.dat";
        CEventList list;
        for (int i = 0; i < 20; ++i) {
            // 18 bytes each: time, a 9-character text, address.
            list.AddTail(CEventRecord(i, (i < 10 ? "record 0" : "record ") + std::to_string(i), 0));
        }
        std::vector<std::uint8_t> bytes = WriteEventListImage(list);
        if (damaged) {
            // The offset skips the count, eleven records and the time of the next. 0xFF announces
            // a longer length form, so the letters "re" are read as a length of 25970, far beyond
            // the 364-byte image, and reading stops after records 0 to 10.
            bytes[4 + 11 * 18 + 4] = 0xFF;  // the length of record 11's text
        }
        WriteBytes(path, bytes);

        LogStore store(path);
        std::vector<std::string> said;
        store.SetLog([&](const std::string& line) { said.push_back(line); });
        std::string note;
        // The status is not checked because it differs between the two rounds; what matters is
        // what the saves do afterwards.
        store.Load(note);
        store.Append(CEventRecord(99, "new", 0));
        ASSERT_TRUE(store.Save());
        store.Append(CEventRecord(100, "newer", 0));
        // The second save shows that the copy is made once: it must add neither another file nor
        // another log line.
        ASSERT_TRUE(store.Save());

        std::vector<fs::path> kept;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
            // Searching backwards from position 0 can match just at the start, which makes this a
            // prefix test.
            if (entry.path().filename().string().rfind("PWEvt.dat.damaged-", 0) == 0) {
                kept.push_back(entry.path());
            }
        }
        ASSERT_EQ(kept.size(), damaged ? 1u : 0u);
        ASSERT_EQ(said.size(), damaged ? 1u : 0u);
        if (damaged) {
            EXPECT_EQ(FileBytes(kept[0]), bytes);
            EXPECT_NE(said[0].find(kept[0].string()), std::string::npos) << said[0];
            EXPECT_EQ(store.List().GetCount(), 13u);  // 11 read, 2 new
        }
    }
}

// Only regular files are read: a link is not followed (another file of the
// user's would be served), and a FIFO or a directory neither blocks nor is
// taken for an empty file.
struct NotAFile {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing and get
    // both paths as arguments.
    void (*make)(const fs::path& path, const fs::path& dir);
    const char* reason;
};

// clang-format off
const NotAFile kNotFiles[] = {
    {"SymbolicLink", [](const fs::path& p, const fs::path& d) {
         // The target is a valid log with one record, so following the link would succeed and the
         // test would notice.
         WriteBytes(d / "secret", {1, 0, 0, 0, 1, 0, 0, 0, 1, 'x', 0, 0, 0, 0});
         fs::create_symlink(d / "secret", p); }, "symbolic link"},
    {"Fifo",         [](const fs::path& p, const fs::path&) {
         ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
    {"Directory",    [](const fs::path& p, const fs::path&) {
         fs::create_directory(p); }, "not a regular file"},
};
// clang-format on

class DataFileNotRegular : public testing::TestWithParam<NotAFile> {};

TEST_P(DataFileNotRegular, IsRefusedAtOnce) {
    pwtest::TempDir dir;
    const fs::path path = dir.path() / "PWEvt.dat";
    GetParam().make(path, dir.path());
    // The read runs on its own thread, because opening a FIFO for reading can block until a writer
    // appears and would hang the test.
    auto read = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> bytes;
        std::string error;
        const ReadFileStatus status = ReadWholeFile(path.string(), bytes, 1024, nullptr, &error);
        return std::make_pair(status, error);
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let a reader blocked in open go, so the test can end.
        close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "reading " << path << " blocked";
    }
    const auto [status, error] = read.get();
    EXPECT_EQ(status, ReadFileStatus::Failed);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DataFileNotRegular, testing::ValuesIn(kNotFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
