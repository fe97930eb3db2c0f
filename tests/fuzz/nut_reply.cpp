// Any bytes as what upsd sends: gathered into lines, each parsed as a reply
// and its status words. Whatever the bytes, no line outgrows the limit, a
// parsed reply has the fields its kind promises, and a value quoted again
// reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "service/source/nut/NutReplyParser.h"
#include "service/source/nut/NutStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The limit the client itself reads with.
    NutLineBuffer buffer(NutLineBuffer::kDefaultMaxLine);
    // In two reads, split where the first byte says, as a socket may split it.
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    for (std::string_view part : {bytes.substr(0, cut), bytes.substr(cut)}) {
        if (!buffer.Append(part)) {
            break;
        }
        while (std::optional<std::string> line = buffer.Next()) {
            if (line->size() > NutLineBuffer::kDefaultMaxLine ||
                line->find('\n') != std::string::npos) {
                std::abort();
            }
            const std::optional<NutReply> reply = ParseNutReply(*line);
            if (reply) {
                if (reply->words.empty()) {
                    std::abort();
                }
                switch (reply->kind) {
                    case NutReplyKind::Error:
                        if (reply->error.empty()) {
                            std::abort();
                        }
                        break;
                    case NutReplyKind::Var:
                        if (reply->ups.empty() || reply->name.empty() || reply->words.size() < 4) {
                            std::abort();
                        }
                        (void)ParseNutStatus(reply->value);
                        break;
                    case NutReplyKind::Ups:
                        if (reply->ups.empty()) {
                            std::abort();
                        }
                        break;
                    default:
                        break;
                }
                for (const std::string& word : reply->words) {
                    std::vector<std::string> again;
                    if (!SplitNutWords(NutQuote(word), again) || again.size() != 1 ||
                        again[0] != word) {
                        std::abort();
                    }
                }
            }
        }
    }
    return 0;
}
