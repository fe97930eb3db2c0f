#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// Reading of INI files with the usual platform rules:
//  - "[name]" starts a section, "key=value" is an entry, a line whose first
//    non-blank character is ';' is a comment, other lines are ignored;
//  - section and key names are compared without regard to ASCII letter case;
//  - blanks (spaces, tabs) around names and values are ignored, and a value
//    enclosed in matching quotes (" or ') loses them;
//  - the first occurrence of a section, and of a key in it, wins: a repeated
//    section or key is ignored;
//  - lines end with LF or CRLF; a value ends at an embedded NUL; a UTF-8 byte
//    order mark at the start is skipped; entries before any section belong to
//    none.
// Bounds, so that a damaged or hostile file cannot hang or exhaust the
// program: only the first kMaxFileBytes of a file are read, and only regular
// files are read at all (a missing file, a directory or a pipe reads as an
// empty file).
class IniFile {
public:
    static constexpr std::size_t kMaxFileBytes = 16u * 1024u * 1024u;
    // Room for a string value, as the platform's functions get it: longer
    // values are cut to this many characters of the local encoding (a byte
    // that starts no character counts as one), however many bytes they take.
    static constexpr std::size_t kMaxStringChars = 255;

    static IniFile Parse(std::string_view text);
    static IniFile Load(const std::string& path);

    // The raw value of a key, or nullptr when the section or key is missing.
    const std::string* Find(std::string_view section, std::string_view key) const;
    // Leading decimal digits with an optional sign, clamped to the int range;
    // a value with no digits reads as 0; a missing key gives defaultValue.
    int GetInt(std::string_view section, std::string_view key, int defaultValue) const;
    // The value, or defaultValue when missing, cut to kMaxStringChars.
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;

private:
    using Keys = std::unordered_map<std::string, std::string>;
    std::unordered_map<std::string, Keys> m_sections;  // lower-case names
};

// The platform's INI functions: each call reads the file afresh, so changes
// another program makes between two calls are seen.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path);
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path);
