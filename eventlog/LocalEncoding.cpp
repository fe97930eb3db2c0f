#include "eventlog/LocalEncoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

namespace {

std::string LocalCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && *codeset != '\0' ? codeset : "ANSI_X3.4-1968";
}

// Runs iconv over the whole input. An input unit that cannot be converted is
// skipped (unitSize bytes) and replaced by `replacement`; an incomplete unit at
// the end is replaced the same way. Without a converter, ASCII input units pass
// through and everything else is replaced.
std::string Convert(const std::string& to, const char* from, const char* in, size_t inSize,
                    size_t unitSize, std::string_view replacement) {
    std::string out;
    iconv_t cd = iconv_open(to.c_str(), from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        for (size_t i = 0; i + unitSize <= inSize; i += unitSize) {
            const auto c = static_cast<unsigned char>(in[i]);
            bool ascii = c < 0x80;
            for (size_t k = 1; k < unitSize; ++k) {
                ascii = ascii && in[i + k] == 0;
            }
            if (ascii) {
                out.append(in + i, unitSize);
            } else {
                out.append(replacement);
            }
        }
        return out;
    }
    // Room for the common case in one go; grown on demand.
    out.resize(inSize * 2 + 16);
    size_t used = 0;
    char* inPtr = const_cast<char*>(in);
    size_t inLeft = inSize;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        if (out.size() - used < replacement.size()) {
            out.resize(out.size() * 2 + replacement.size());
        }
        std::memcpy(out.data() + used, replacement.data(), replacement.size());
        used += replacement.size();
        if (errno == EILSEQ && inLeft >= unitSize) {
            inPtr += unitSize;
            inLeft -= unitSize;
        } else {
            break;  // incomplete at the end, or an unexpected error
        }
    }
    out.resize(used);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf16LeToLocal(std::span<const uint8_t> utf16le) {
    return Convert(LocalCodeset() + "//TRANSLIT", "UTF-16LE",
                   reinterpret_cast<const char*>(utf16le.data()), utf16le.size(), 2, "?");
}

std::vector<uint8_t> LocalToUtf16Le(std::string_view text) {
    const std::string out = Convert("UTF-16LE", LocalCodeset().c_str(), text.data(), text.size(), 1,
                                    std::string_view("?\0", 2));
    return {out.begin(), out.end()};
}

bool LocalEncodingIsUtf8() {
    const std::string codeset = LocalCodeset();
    return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968";
}

std::string_view CutToBytes(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    size_t end = maxBytes;
    if (LocalEncodingIsUtf8()) {
        // Step back over continuation bytes so the cut falls before a lead
        // byte; a character has at most three of them.
        for (int steps = 0;
             steps < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
             ++steps) {
            --end;
        }
    }
    return text.substr(0, end);
}

namespace {

// Bytes of the UTF-8 character at the start of text: its lead byte's length,
// but only as far as continuation bytes follow; 1 for a stray byte.
size_t Utf8CharLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t want = lead >= 0xF0 && lead < 0xF8   ? 4
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xC0 && lead < 0xE0 ? 2
                                                      : 1;
    size_t length = 1;
    while (length < want && length < text.size() &&
           (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

}  // namespace

std::string_view CutToCharacters(std::string_view text, size_t maxChars) {
    if (text.size() <= maxChars) {
        return text;  // never more characters than bytes
    }
    const bool utf8 = LocalEncodingIsUtf8();
    std::mbstate_t state{};
    size_t end = 0;
    for (size_t chars = 0; chars < maxChars && end < text.size(); ++chars) {
        const std::string_view rest = text.substr(end);
        size_t length = 1;
        if (utf8) {
            length = Utf8CharLength(rest);
        } else {
            length = std::mbrlen(rest.data(), rest.size(), &state);
            if (length == 0 || length == static_cast<size_t>(-1) ||
                length == static_cast<size_t>(-2)) {
                state = std::mbstate_t{};
                length = 1;
            }
        }
        end += length;
    }
    return text.substr(0, end);
}
