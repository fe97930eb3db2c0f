// Any bytes as a session-end report: the decoder reads only what it was
// given, accepts only what the encoder can write, and what it accepts comes
// back the same when encoded again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/SessionEndReport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly size bytes, so that a read past it is caught.
    std::vector<std::uint8_t> bytes(data, data + size);
    const SessionEndDecoded decoded = DecodeSessionEndReport(bytes);
    if (!decoded.ok()) {
        return 0;
    }
    const RequestBytes again = EncodeSessionEndReport(decoded.report);
    if (size < 16 || std::memcmp(again.data(), bytes.data(), 4) != 0 ||
        std::memcmp(again.data() + 8, bytes.data() + 8, 8) != 0) {
        std::abort();
    }
    const SessionEndDecoded twice = DecodeSessionEndReport(again);
    if (!twice.ok() || !(twice.report == decoded.report)) {
        std::abort();
    }
    return 0;
}
