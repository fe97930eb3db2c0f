// Any bytes as the file of announced windows: only windows with a port and an
// account that can be real come out, at most as many as asked for, and what
// comes out, written again, reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "service/store/KeptWindows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // The first byte, when there is one, also chooses how many are wanted.
    const std::size_t most = size == 0 ? 128 : data[0] % 140;
    const std::vector<KeptWindow> windows = ParseKeptWindows(bytes, most);
    if (windows.size() > most) {
        std::abort();
    }
    for (const KeptWindow& w : windows) {
        if (w.port == 0 || w.uid == static_cast<uid_t>(-1)) {
            std::abort();
        }
    }
    const std::string again = FormatKeptWindows(windows);
    const std::vector<KeptWindow> back = ParseKeptWindows(
        std::span(reinterpret_cast<const std::uint8_t*>(again.data()), again.size()), most);
    if (back != windows) {
        std::abort();
    }
    return 0;
}
