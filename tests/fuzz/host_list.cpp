// Host list decoding over any datagram: rows must stay well formed whatever
// the count and kinds say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dialogs/HostList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto rows = HostListRows(std::span<const std::uint8_t>(data, size));
    if (rows.size() > kHostListMaxEntries) {
        std::abort();
    }
    for (const auto& row : rows) {
        if (row.size() < 11 || row.size() > 19 || row[0] != '(' || row[2] != ')') {
            std::abort();
        }
        (void)HostFromRow(row);
    }
    return 0;
}
