// The history file's reader over any bytes: it must read nothing outside
// them, read the same records whether it gets the file whole or in pieces,
// and the period query over whatever it read must come out sorted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "service/history/HistoryFormat.h"
#include "service/history/HistoryQuery.h"

namespace {

struct Count : HistoryWalker::Visitor {
    std::size_t readings = 0, minutes = 0, marks = 0;
    void OnReading(const HistoryReading&) override { ++readings; }
    void OnMinute(const HistoryMinute&) override { ++minutes; }
    void OnMark(const HistoryMark&) override { ++marks; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copied so that a read past the end is caught by the sanitizer at once.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const HistoryContents whole = ReadHistory(bytes);
    if (whole.goodEnd > size || whole.damagedBytes > size) {
        std::abort();
    }
    std::size_t headerSize = 0;
    if (DecodeHistoryHeader(bytes, &headerSize) == HistoryHeaderError::None &&
        headerSize <= size) {
        // The same records in pieces of 300 bytes, as the store streams them.
        Count count;
        std::size_t damaged = 0, goodEnd = headerSize;
        bool torn = false;
        std::vector<std::uint8_t> buf;
        std::size_t base = headerSize;
        for (std::size_t at = headerSize; at < size || !buf.empty();) {
            const std::size_t take = std::min<std::size_t>(300, size - at);
            buf.insert(buf.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + take));
            at += take;
            const bool final = at == size;
            const std::size_t used =
                HistoryWalker::Walk(buf, base, final, count, damaged, torn, goodEnd);
            buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(used));
            base += used;
            if (final) {
                break;
            }
        }
        if (count.readings != whole.readings.size() || count.minutes != whole.minutes.size() ||
            count.marks != whole.marks.size() || goodEnd != whole.goodEnd) {
            std::abort();
        }
    }
    const HistoryPeriod period = QueryHistory(whole, INT64_MIN / 2, INT64_MAX / 2);
    for (std::size_t i = 1; i < period.samples.size(); ++i) {
        if (period.samples[i].timeMs < period.samples[i - 1].timeMs) {
            std::abort();
        }
    }
    return 0;
}
