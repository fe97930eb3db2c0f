#pragma once

// Builders of event list image bytes for tests, written out by hand so that
// the reader is checked against the layout rather than against the writer.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pwtest {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes);
}

inline void AppendDword(Bytes& out, uint32_t v) {
    Append(out, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                 static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
}

inline void AppendText(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A record with a one-byte length prefix.
inline Bytes ShortRecord(uint32_t time, std::string_view text, std::initializer_list<uint8_t> ip) {
    Bytes out;
    AppendDword(out, time);
    out.push_back(static_cast<uint8_t>(text.size()));
    AppendText(out, text);
    Append(out, ip);
    return out;
}

inline Bytes Count(uint32_t n) {
    Bytes out;
    AppendDword(out, n);
    return out;
}

// The datagram of an event log reply: code 1020, the length field, the image.
inline Bytes Reply(int32_t length, const Bytes& image) {
    Bytes out;
    AppendDword(out, 1020);
    AppendDword(out, static_cast<uint32_t>(length));
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

}  // namespace pwtest
