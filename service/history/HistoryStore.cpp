/*
 * Keeps the history file: new readings and marks are encoded into a buffer in memory and reach the
 * disk in batches. Open comes first; it scans the file, repairs or replaces it and buffers the
 * mark of this start. After that Advance, or Flush without waiting for the interval, either
 * appends the buffer or rewrites the file, which turns old readings into minutes and drops what is
 * past the keep limit. The buffer is emptied only once a write has succeeded, so a failed one
 * leaves its records for the next. The oldest times held decide when a rewrite is due.
 */
#include "service/history/HistoryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryQuery.h"
#include "service/store/AtomicFile.h"

namespace {

std::string Reason(int err) { return std::strerror(err); }

// Goes on after short writes and interrupted calls until all is out. On false errno tells why, and
// a part of the data may already be in the file.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                // A write of nothing sets no errno, so one is given here for the caller's message.
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Opens an existing history for reading: a regular file only, no link.
int OpenForReading(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is checked on
    // the open descriptor, so what is checked is also what is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after the close, which could change errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// "history.dat" gives ".", "/history.dat" gives "/", "/a/history.dat" gives "/a".
std::string DirOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rewrite goes to ".<name>.tmp.<pid>" beside the file, the name whose
// leftovers RemoveStaleTemporaries clears.
std::string TempPrefix(const std::string& path) {
    return DirOf(path) + "/." + BaseOf(path) + ".tmp.";
}

// Streams a file's records through a visitor with a 64 KiB buffer.
// Returns false when the file cannot be read; header gets its state.
struct StreamResult {
    // Also false when a read fails midway; the visitor may have been given records by then. err
    // holds the errno for both cases.
    bool opened = false;
    int err = 0;
    HistoryHeaderError header = HistoryHeaderError::TooShort;
    std::size_t size = 0;
    std::size_t goodEnd = 0;
    std::size_t damagedBytes = 0;
    bool tornEnd = false;
};

StreamResult StreamFile(const std::string& path, HistoryWalker::Visitor& visitor) {
    StreamResult r;
    const int fd = OpenForReading(path);
    if (fd < 0) {
        r.err = errno;
        return r;
    }
    r.opened = true;
    std::vector<std::uint8_t> buf(65536);
    std::size_t have = 0;
    std::size_t base = 0;  // file offset of buf[0]
    bool eof = false;
    bool headerDone = false;
    while (!eof || have > 0) {
        if (!eof && have < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                r.err = errno;
                ::close(fd);
                r.opened = false;
                return r;
            }
            if (n == 0) {
                eof = true;
            }
            have += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            r.size += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
            // Reads on until the buffer is full or the file ends, so a short read is not taken for
            // a short header or a cut record.
            if (!eof && have < buf.size()) {
                continue;
            }
        }
        std::size_t used = 0;
        if (!headerDone) {
            std::size_t headerSize = 0;
            r.header = DecodeHistoryHeader({buf.data(), have}, &headerSize);
            // The header's size field has 16 bits, so a full buffer of 65536 bytes holds even the
            // largest header. A size beyond what is there therefore means that the file ended
            // inside its header.
            if (r.header != HistoryHeaderError::None || headerSize > have) {
                if (r.header == HistoryHeaderError::None) {
                    r.header = HistoryHeaderError::TooShort;
                }
                break;
            }
            headerDone = true;
            used = headerSize;
            r.goodEnd = headerSize;
        }
        used += HistoryWalker::Walk({buf.data() + used, have - used}, base + used, eof, visitor,
                                    r.damagedBytes, r.tornEnd, r.goodEnd);
        // The unused rest, such as a record cut by the buffer's end, moves to the front and is
        // completed by the next read. The two ranges may overlap, hence memmove. base moves along,
        // so that goodEnd stays an offset in the file and not in the buffer.
        std::memmove(buf.data(), buf.data() + used, have - used);
        have -= used;
        base += used;
        if (eof) {
            break;
        }
    }
    ::close(fd);
    return r;
}

// Takes the smallest time, not the first: after the clock was set back, later records can be
// older.
struct Oldest : HistoryWalker::Visitor {
    std::optional<std::int64_t> raw;
    std::optional<std::int64_t> minute;
    void OnReading(const HistoryReading& r) override {
        raw = raw ? std::min(*raw, r.timeMs) : r.timeMs;
    }
    void OnMinute(const HistoryMinute& m) override {
        minute = minute ? std::min(*minute, m.startMs) : m.startMs;
    }
};

// Copies what stays into a new file: minutes and marks younger than the
// keep limit, readings younger than the raw limit as they are, older
// readings summed up into their minutes (written at the end).
struct Reduce : HistoryWalker::Visitor {
    std::int64_t keepFrom;
    std::int64_t rawFrom;
    // The caller's buffer, which may be written out and emptied between two records; nothing here
    // may count on earlier bytes still being in it.
    std::vector<std::uint8_t>& out;
    // Held until all input is seen, since readings of one minute may lie apart in the file.
    std::map<std::int64_t, HistoryMinute> minutes;
    std::optional<std::int64_t> oldestRaw;
    std::optional<std::int64_t> oldestMinute;
    Reduce(std::int64_t keep, std::int64_t raw, std::vector<std::uint8_t>& o)
        : keepFrom(keep), rawFrom(raw), out(o) {}
    void NoteMinute(std::int64_t start) {
        oldestMinute = oldestMinute ? std::min(*oldestMinute, start) : start;
    }
    // A minute stays when any of it lies within the kept time.
    bool KeepMinute(std::int64_t start) const { return start + kMinuteMs > keepFrom; }
    void OnReading(const HistoryReading& r) override {
        // Rewrite sets rawFrom to the beginning of a minute, so the readings of one minute are
        // either all kept or all summed up.
        if (r.timeMs >= rawFrom) {
            AppendReading(out, r);
            oldestRaw = oldestRaw ? std::min(*oldestRaw, r.timeMs) : r.timeMs;
            return;
        }
        const std::int64_t start = MinuteOf(r.timeMs);
        if (!KeepMinute(start)) {
            return;
        }
        auto [it, fresh] = minutes.try_emplace(start);
        if (fresh) {
            it->second.startMs = start;
        }
        AddToMinute(it->second, r);
    }
    void OnMinute(const HistoryMinute& m) override {
        if (KeepMinute(m.startMs)) {
            // Copied as it is, even if older readings of the same minute are being summed up as
            // well; the file then has two records with one start, which QueryHistory joins.
            AppendMinute(out, m);
            NoteMinute(m.startMs);
        }
    }
    void OnMark(const HistoryMark& m) override {
        if (m.timeMs > keepFrom) {
            AppendMark(out, m);
        }
    }
};

}  // namespace

HistoryStore::HistoryStore(std::string path, Log log, unsigned mode)
    : m_path(std::move(path)), m_log(std::move(log)), m_mode(mode) {}

// One message for a run of failures; the next successful Append or Rewrite clears m_failing and
// lets a new one through.
void HistoryStore::LogOnce(const std::string& text) {
    if (!m_failing && m_log) {
        m_log(text);
    }
    m_failing = true;
}

void HistoryStore::KeepBeside(const std::string& tag) {
    std::string kept;
    std::string why;
    if (!m_log) {
        KeepCopyBeside(m_path, tag, kept);
    } else if (KeepCopyBeside(m_path, tag, kept, &why)) {
        m_log("history: kept " + m_path + " as " + kept);
    } else {
        m_log("history: " + why);
    }
}

void HistoryStore::Open(std::int64_t nowMs) {
    RemoveStaleTemporaries(m_path);
    Oldest oldest;
    const StreamResult r = StreamFile(m_path, oldest);
    bool fresh = false;
    if (!r.opened) {
        // A missing file is the normal first start and is not logged.
        if (r.err != ENOENT && m_log) {
            m_log("history: cannot read " + m_path + ": " + Reason(r.err) + "; beginning anew");
        }
        fresh = true;
    } else if (r.header == HistoryHeaderError::NewerVersion) {
        KeepBeside("newer");
        fresh = true;
    } else if (r.header != HistoryHeaderError::None) {
        // An empty file has nothing worth keeping.
        if (r.size > 0) {
            KeepBeside("damaged");
        }
        fresh = true;
    } else {
        // RewriteDue goes by these two, so they must cover what is already in the file and not
        // just what this run adds.
        m_oldestRawMs = oldest.raw;
        m_oldestMinuteMs = oldest.minute;
        if (r.damagedBytes > 0) {
            if (m_log) {
                m_log("history: " + std::to_string(r.damagedBytes) + " damaged bytes in " +
                      m_path + " stepped over");
            }
            KeepBeside("damaged");
            // The rewrite copies only records that decode, which leaves the damaged bytes out, and
            // a torn end with them.
            m_rewriteWanted = true;
        }
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // Readable by whom the service's answers go to, no more.
            if ((st.st_mode & 07777) != m_mode) {
                ::fchmod(fd, static_cast<mode_t>(m_mode));
            }
            // The last append was cut short: only its torn record goes.
            if (r.tornEnd && r.damagedBytes == 0 &&
                ::ftruncate(fd, static_cast<off_t>(r.goodEnd)) != 0 && m_log) {
                m_log("history: cannot cut the torn end of " + m_path + ": " + Reason(errno));
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (fresh) {
        m_oldestRawMs.reset();
        m_oldestMinuteMs.reset();
        Rewrite(nowMs);  // a new file with its header (nothing to copy)
    }
    // Goes into the buffer only; it reaches the file with the rewrite below or with the next
    // write.
    Mark(HistoryMarkKind::ServiceStart, nowMs);
    if (m_rewriteWanted || RewriteDue(nowMs)) {
        Rewrite(nowMs);
    }
}

void HistoryStore::Add(const HistoryReading& reading) {
    if (m_pending.size() + kHistoryReadingSize > kMaxPendingBytes) {
        // The oldest readings go first; the buffer only ever holds whole
        // records of 32 and 16 bytes, and it never began with a partial one.
        const DecodedRecord first = DecodeHistoryRecord(m_pending);
        // Removes one whole record, reading or mark, so the buffer still begins at a record.
        // Should the first one not decode, its size is unknown and the whole buffer goes.
        const std::size_t drop = first.size > 0 ? first.size : m_pending.size();
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    AppendReading(m_pending, reading);
    // The smaller time wins, as the clock may have been set back. If that reading is later dropped
    // from the buffer, its time stays here; the rewrite this may bring on early works the value
    // out anew.
    if (!m_oldestRawMs || reading.timeMs < *m_oldestRawMs) {
        m_oldestRawMs = reading.timeMs;
    }
}

void HistoryStore::Mark(HistoryMarkKind kind, std::int64_t timeMs) {
    AppendMark(m_pending, HistoryMark{timeMs, kind});
}

// Empty when there is nothing to write; 0, a time long past, means at once, as no write has been
// tried yet.
std::optional<std::int64_t> HistoryStore::NextWriteMs() const {
    if (m_pending.empty()) {
        return std::nullopt;
    }
    return m_lastWriteMs ? *m_lastWriteMs + kWriteIntervalMs : 0;
}

// The slack spares a rewrite at every write once the file is full: with a limit of 100 and a slack
// of 10, one is due when the oldest is more than 110 old. It has to be at least a minute, because
// a rewrite keeps readings and minutes that begin up to a minute before the limit, and would
// otherwise be due again straight away.
bool HistoryStore::RewriteDue(std::int64_t nowMs) const {
    return (m_oldestRawMs && *m_oldestRawMs < nowMs - kRawKeepMs - kRewriteSlackMs) ||
           (m_oldestMinuteMs && *m_oldestMinuteMs < nowMs - kKeepMs - kRewriteSlackMs);
}

void HistoryStore::Advance(std::int64_t nowMs) {
    if (m_pending.empty()) {
        return;
    }
    // A clock set back makes the last write look ahead: write now and count
    // from here.
    if (m_lastWriteMs && nowMs >= *m_lastWriteMs && nowMs - *m_lastWriteMs < kWriteIntervalMs) {
        return;
    }
    Flush(nowMs);
}

void HistoryStore::Flush(std::int64_t nowMs) {
    // Set before the write and whatever its result, so that after a failure Advance waits a full
    // interval before it tries again.
    m_lastWriteMs = nowMs;
    if (m_pending.empty()) {
        return;
    }
    if (m_rewriteWanted || RewriteDue(nowMs)) {
        Rewrite(nowMs);
        return;
    }
    Append();
}

bool HistoryStore::Append() {
    // Without O_CREAT: a file made here would have no header, so a missing one goes to Rewrite.
    int fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        // Removed behind the service's back: a new file holds what follows.
        return Rewrite(m_lastWriteMs.value_or(0));
    }
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = fd < 0 ? errno : EINVAL;
        if (fd >= 0) {
            ::close(fd);
        }
        // Something else in the file's place (a link, a FIFO): the next
        // write puts a new file there instead.
        m_rewriteWanted = true;
        LogOnce("history: cannot write " + m_path + ": " + Reason(err));
        return false;
    }
    if (!WriteAll(fd, m_pending.data(), m_pending.size())) {
        // Saved before ftruncate and close, which may change errno.
        const int err = errno;
        // What was there stays as it was: the part that got written goes.
        if (::ftruncate(fd, st.st_size) != 0) {
            // With the partial record still in the file, a further append would land behind it; a
            // rewrite leaves it out.
            m_rewriteWanted = true;
        }
        ::close(fd);
        LogOnce("history: cannot write " + m_path + ": " + Reason(err));
        return false;
    }
    ::close(fd);
    m_pending.clear();
    m_failing = false;
    return true;
}

bool HistoryStore::Rewrite(std::int64_t nowMs) {
    const std::string temp = TempPrefix(m_path) + std::to_string(::getpid());
    std::vector<std::uint8_t> out = EncodeHistoryHeader();
    // Made with 0600 and given its real mode by fchmod, which, unlike the mode passed to open, is
    // not narrowed by the umask.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0) {
        LogOnce("history: cannot create " + temp + ": " + Reason(errno));
        return false;
    }
    bool ok = m_mode == 0600 || ::fchmod(fd, static_cast<mode_t>(m_mode)) == 0;
    // Rounded down to a whole minute: a raw limit of 150000 becomes 120000, so readings from
    // 120000 on stay single and those before are summed up.
    Reduce reduce(nowMs - kKeepMs, MinuteOf(nowMs - kRawKeepMs), out);
    // Writes the output out in pieces, so a long history need not fit in memory. After a failed
    // write ok stays false and the pieces are only thrown away; the temporary file is removed at
    // the end.
    struct Spill : HistoryWalker::Visitor {
        Reduce& reduce;
        int fd;
        bool& ok;
        Spill(Reduce& r, int f, bool& o) : reduce(r), fd(f), ok(o) {}
        void Flush() {
            if (reduce.out.size() >= 60000) {
                ok = ok && WriteAll(fd, reduce.out.data(), reduce.out.size());
                reduce.out.clear();
            }
        }
        void OnReading(const HistoryReading& r) override { reduce.OnReading(r); Flush(); }
        void OnMinute(const HistoryMinute& m) override { reduce.OnMinute(m); Flush(); }
        void OnMark(const HistoryMark& m) override { reduce.OnMark(m); Flush(); }
    } spill(reduce, fd, ok);
    // What the file holds (nothing of a file that is no history), then what
    // the buffer holds, reduced the same way.
    StreamFile(m_path, spill);
    std::size_t damaged = 0;
    bool torn = false;
    std::size_t good = 0;
    // The buffer holds records without a header, so it goes straight to the walker, as one final
    // piece.
    HistoryWalker::Walk(m_pending, 0, true, spill, damaged, torn, good);
    // Both inputs have been read, so the sums are complete. They are noted here as they are
    // written, so the oldest minute covers them too.
    for (const auto& [start, minute] : reduce.minutes) {
        AppendMinute(out, minute);
        reduce.NoteMinute(start);
    }
    // Synced before the rename, so that after a crash the file's name does not stand for data that
    // never reached the disk.
    ok = ok && WriteAll(fd, out.data(), out.size()) && ::fsync(fd) == 0;
    const int err = errno;
    // The close comes first in the condition so that it happens after a failure too; its own
    // failure counts as a failed write.
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temp.c_str(), m_path.c_str()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.c_str());
        LogOnce("history: cannot write " + m_path + ": " + Reason(why));
        return false;
    }
    // Syncing the directory makes the rename itself last. By now the new file is in place, so a
    // failure here is passed over.
    const int dirFd = ::open(DirOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    m_pending.clear();
    // Replaced by what was really written; empty when no such record is left, and then that kind
    // makes no rewrite due.
    m_oldestRawMs = reduce.oldestRaw;
    m_oldestMinuteMs = reduce.oldestMinute;
    m_rewriteWanted = false;
    m_failing = false;
    return true;
}
