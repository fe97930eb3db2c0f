#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Conversions between the text of the event list image and the local
// encoding: the codeset of the current locale (LC_CTYPE), through iconv.
// Characters the local encoding cannot hold, and broken UTF-16, become '?'.

std::string Utf16LeToLocal(std::span<const uint8_t> utf16le);
std::vector<uint8_t> LocalToUtf16Le(std::string_view text);

// True when the local encoding is UTF-8, or plain ASCII (where any byte
// above 0x7F can only have come from UTF-8 text).
bool LocalEncodingIsUtf8();

// The longest prefix of text of at most maxBytes bytes that does not end
// inside a character of the local encoding.
std::string_view CutToBytes(std::string_view text, size_t maxBytes);

// The first maxChars characters of text in the local encoding (all of it when
// it has no more). A byte that starts no valid character counts as one.
std::string_view CutToCharacters(std::string_view text, size_t maxChars);
