// Any bytes as an identity notice: the decoder reads only what it was given,
// keeps no control character, and what it decodes builds back into itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "link/UpsNotices.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UpsIdentity identity;
    if (DecodeIdentityNotice(std::span(data, size), identity) != UpsNoticeError::None) {
        return 0;
    }
    for (const std::string* text :
         {&identity.name, &identity.host, &identity.manufacturer, &identity.model}) {
        if (text->size() > 255) {
            std::abort();
        }
        for (char c : *text) {
            if (static_cast<unsigned char>(c) < 0x20) {
                std::abort();
            }
        }
    }
    UpsIdentity again;
    if (DecodeIdentityNotice(BuildIdentityNotice(identity), again) != UpsNoticeError::None ||
        !(again == identity)) {
        std::abort();
    }
    return 0;
}
