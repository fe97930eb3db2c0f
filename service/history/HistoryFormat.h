#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "service/history/HistoryRecord.h"

// The history file, "history.dat" in the service's data directory. Integers
// little-endian, figures IEEE float32 (NaN: not given).
//
// Header, 16 bytes:
//   0-7   "PWHISTRY"
//   8-9   version (1)
//   10-11 header size (16); a later version may grow it, and a reader of
//         version 1 skips what it does not know
//   12-15 zero
// Then records, each framed the same way, so a reader can step over kinds it
// does not know and find its feet again after damage:
//   0     kind             1     size of the whole record in bytes (>= 6)
//   ...   body             size-4..size-1  CRC-32 of bytes 0..size-5
// Kind 1, reading, 32 bytes:
//   2-3   flags: bit 0 connected, bit 1 power state known, bit 2 on battery
//   4-11  time, ms since 1970 (int64)
//   12-27 charge %, runtime s, load %, input voltage V (float32 each)
// Kind 2, minute, 72 bytes:
//   2-3   zero                      4-11  start of the minute, ms (int64)
//   12-13 readings                  14-15 of them on battery
//   16-17 of them not connected     18-19 zero
//   20-67 for charge, runtime, load, input voltage: min, mean, max (float32)
// Kind 3, mark, 16 bytes:
//   2     1 service start, 2 shutdown    3 zero
//   4-11  time, ms (int64)
//
// The file only grows between rewrites: records are appended, so a write cut
// short by a kill leaves a torn last record and nothing before it changed.

// The file's name in the service's data directory.
constexpr const char* kHistoryFileName = "history.dat";

constexpr std::uint16_t kHistoryVersion = 1;
constexpr std::size_t kHistoryHeaderSize = 16;
constexpr std::size_t kHistoryReadingSize = 32;
constexpr std::size_t kHistoryMinuteSize = 72;
constexpr std::size_t kHistoryMarkSize = 16;
constexpr std::size_t kHistoryLargestRecord = kHistoryMinuteSize;

enum class HistoryKind : std::uint8_t { Reading = 1, Minute = 2, Mark = 3 };

// The records' check (CRC-32, the polynomial of zlib and PNG).
std::uint32_t HistoryCrc32(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> EncodeHistoryHeader();
void AppendReading(std::vector<std::uint8_t>& out, const HistoryReading& reading);
void AppendMinute(std::vector<std::uint8_t>& out, const HistoryMinute& minute);
void AppendMark(std::vector<std::uint8_t>& out, const HistoryMark& mark);

enum class HistoryHeaderError { None, TooShort, NotHistory, NewerVersion };
HistoryHeaderError DecodeHistoryHeader(std::span<const std::uint8_t> bytes,
                                       std::size_t* headerSize = nullptr);

// One record at the start of bytes. Incomplete: bytes end inside it (a torn
// last record, or more to read); Damaged: its frame or check does not hold;
// Unknown: a well-framed record of a kind this version does not read.
enum class HistoryRecordStatus { Reading, Minute, Mark, Unknown, Incomplete, Damaged };
struct DecodedRecord {
    HistoryRecordStatus status = HistoryRecordStatus::Damaged;
    std::size_t size = 0;  // bytes used (Reading, Minute, Mark, Unknown)
    HistoryReading reading;
    HistoryMinute minute;
    HistoryMark mark;
};
DecodedRecord DecodeHistoryRecord(std::span<const std::uint8_t> bytes);

// Everything a history file holds, in file order.
struct HistoryContents {
    HistoryHeaderError header = HistoryHeaderError::None;
    std::vector<HistoryReading> readings;
    std::vector<HistoryMinute> minutes;
    std::vector<HistoryMark> marks;
    // Bytes skipped because they did not frame a record (not counting a torn
    // end), and the file offset where the last whole record ends.
    std::size_t damagedBytes = 0;
    std::size_t goodEnd = 0;
    bool tornEnd = false;  // the bytes end inside a record
};

// Walks a history file, records and damage alike: on damage it steps one
// byte on until a record frames and checks again. Never reads outside bytes.
class HistoryWalker {
public:
    struct Visitor {
        virtual ~Visitor() = default;
        virtual void OnReading(const HistoryReading&) {}
        virtual void OnMinute(const HistoryMinute&) {}
        virtual void OnMark(const HistoryMark&) {}
    };
    // Feeds record bytes found at offset base of the file. final: no more
    // bytes come, so an incomplete record is a torn end. goodEnd is set to
    // the file offset behind the last whole record. Returns how many bytes of
    // data were used; the rest must be given again, followed by more, at the
    // next call.
    static std::size_t Walk(std::span<const std::uint8_t> data, std::size_t base, bool final,
                            Visitor& visitor, std::size_t& damagedBytes, bool& tornEnd,
                            std::size_t& goodEnd);
};

HistoryContents ReadHistory(std::span<const std::uint8_t> file);
