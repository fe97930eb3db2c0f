#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/history/HistoryRecord.h"

// The service's history of the UPS's figures, kept in one file beside its
// other data ("history.dat", see HistoryFormat.h for the layout).
//
// How it is kept:
// - Every reading goes into a buffer in memory, encoded as it will be on
//   disk (32 bytes). The buffer is appended to the file at most once a
//   minute, without fsync: a crash or kill -9 loses the readings of the last
//   minute at most, and an append only ever adds bytes behind the old ones.
//   A torn last record (a write cut short) is cut off at the next start.
// - The readings of the last kRawKeep stay as they were polled. About every
//   three hours the file is rewritten (a temporary file, flushed, renamed over it,
//   like every file of the service): readings older than kRawKeep become one
//   record per minute (count, minutes on battery and not connected, and each
//   figure's min / mean / max), and what is older than kKeep is dropped. A
//   reading is thus in the file either as itself or inside its minute.
// - Bounded: 30 days of minutes are 43,200 records of 72 bytes (3.1 MB),
//   plus at most 9 hours of readings at the 2-second poll (0.5 MB). A
//   rewrite of a full month takes some 10 ms of processor time.
// - Nothing of the file is held in memory: reading and rewriting it go
//   through a small buffer. The service's memory grows by the minute's
//   buffer only.
// - A file of a newer version, or one that is not a history at all, is kept
//   beside it (history.dat.newer-<time>, .damaged-<time>) and a new one is
//   begun; damage inside the file is stepped over (each record has its own
//   check), and the file with it is kept beside it before the next rewrite.
class HistoryStore {
public:
    static constexpr std::int64_t kKeepMs = 30LL * 24 * 3600 * 1000;
    static constexpr std::int64_t kRawKeepMs = 6LL * 3600 * 1000;
    // How much older than its limit the oldest record may get before the
    // file is rewritten: the rewrite comes about every three hours.
    static constexpr std::int64_t kRewriteSlackMs = 3LL * 3600 * 1000;
    static constexpr std::int64_t kWriteIntervalMs = 60'000;
    // Readings kept in memory when the file cannot be written (a full disk):
    // two hours at a 2-second poll; older ones are dropped.
    static constexpr std::size_t kMaxPendingBytes = 3600 * 32;

    using Log = std::function<void(const std::string&)>;
    // mode: the file's access (0644 where every user's window reads it).
    HistoryStore(std::string path, Log log, unsigned mode = 0600);

    // Checks the file and makes it ready to be appended to; records that the
    // service started at nowMs.
    void Open(std::int64_t nowMs);
    void Add(const HistoryReading& reading);
    void Mark(HistoryMarkKind kind, std::int64_t timeMs);
    // Writes the buffer when a minute has passed since the last write, and
    // rewrites the file when that is due.
    void Advance(std::int64_t nowMs);
    // Writes whatever is buffered (at exit, and before a shutdown).
    void Flush(std::int64_t nowMs);
    // When Advance next has something to do (nullopt: nothing buffered).
    std::optional<std::int64_t> NextWriteMs() const;

    const std::string& path() const { return m_path; }
    std::size_t pendingBytes() const { return m_pending.size(); }
    // For tests: rewrites now, whether due or not.
    bool RewriteNow(std::int64_t nowMs) { return Rewrite(nowMs); }

private:
    bool Append();
    bool Rewrite(std::int64_t nowMs);
    bool RewriteDue(std::int64_t nowMs) const;
    void KeepBeside(const std::string& tag);
    void LogOnce(const std::string& text);

    std::string m_path;
    Log m_log;
    unsigned m_mode;
    std::vector<std::uint8_t> m_pending;
    std::optional<std::int64_t> m_lastWriteMs;
    std::optional<std::int64_t> m_oldestRawMs;
    std::optional<std::int64_t> m_oldestMinuteMs;
    bool m_rewriteWanted = false;  // damage to be left behind
    bool m_failing = false;        // the last write failed (logged once)
};
