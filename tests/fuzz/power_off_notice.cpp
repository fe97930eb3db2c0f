// Any bytes as a power-off failed notice: the decoder reads only what it was
// given, keeps no control character and no negative retry, and what it
// decodes builds back into itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/UpsNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PowerOffFailure failure;
    if (DecodePowerOffFailedNotice(std::span(data, size), failure) != UpsNoticeError::None) {
        return 0;
    }
    if (failure.retrySec < 0 || failure.why.size() > 255) {
        std::abort();
    }
    for (char c : failure.why) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            std::abort();
        }
    }
    PowerOffFailure again;
    if (DecodePowerOffFailedNotice(BuildPowerOffFailedNotice(failure), again) !=
            UpsNoticeError::None ||
        !(again == failure)) {
        std::abort();
    }
    return 0;
}
