// Fuzzes the notice handling of the status window with any datagrams: no
// crash and no read past the bytes received, whatever the code, the length or
// the order of the notices.
//
// Input: a skin byte (bit 0 low colour, bit 1 large fonts), then a series of
// datagrams, each a length byte followed by that many bytes (the last one
// takes what is left). Each datagram gets its own
// allocation of exactly its size, so a read past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "link/ServiceDatagram.h"
#include "status/NoticeState.h"
#include "status/NullStatusView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NullStatusView view;
    if (size == 0) {
        return 0;
    }
    // Skin from the input, so every skin's steps run.
    const bool lowColour = (data[0] & 1) != 0;
    const bool largeFonts = (data[0] & 2) != 0;
    NoticeState state(view, lowColour, largeFonts, [] { return std::time_t{1141740309}; });
    const std::string datePart = state.DatePartNow();

    size_t pos = 1;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        const std::vector<uint8_t> datagram(data + pos, data + pos + length);
        pos += length;
        const auto action = state.Dispatch(ServiceDatagram(datagram), datePart, "127.0.0.1");
        if (action == NoticeState::Action::CloseMonitor &&
            ServiceDatagram(datagram).code() != SVC_CLOSE_MONITOR) {
            std::abort();
        }
    }
    return 0;
}
