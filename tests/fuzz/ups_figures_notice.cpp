// Any bytes as a figures notice: the decoder reads only what it was given,
// and what it decodes builds back into the same figures.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/UpsNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UpsFigures figures;
    if (DecodeFiguresNotice(std::span(data, size), figures) != UpsNoticeError::None) {
        return 0;
    }
    UpsFigures again;
    if (DecodeFiguresNotice(BuildFiguresNotice(figures), again) != UpsNoticeError::None ||
        !(again == figures)) {
        std::abort();
    }
    volatile bool sink = ShownFiguresDiffer(figures, again);
    (void)sink;
    return 0;
}
