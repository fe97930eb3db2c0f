#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One reply line of upsd's network protocol, split into its words. Values
// travel in double quotes, with \" and \\ escaped inside them.
enum class NutReplyKind {
    Ok,         // OK [detail]
    Error,      // ERR <word> [detail]
    BeginList,  // BEGIN LIST <what...>
    EndList,    // END LIST <what...>
    Ups,        // UPS <name> "<description>"
    Var,        // VAR <ups> <var> "<value>"
    Other,      // any other well-formed line
};

struct NutReply {
    NutReplyKind kind = NutReplyKind::Other;
    std::vector<std::string> words;  // the whole line, quotes and escapes removed
    std::string error;               // Error: the word after ERR
    std::string list;                // Begin/EndList: what follows "LIST", words joined by blanks
    std::string ups;                 // Ups, Var: the UPS name
    std::string name;                // Var: the variable
    std::string value;               // Var: its value; Ups: the description
};

// Splits a line into words: blanks separate, a quoted part is one word (also
// an empty one). False when a quote is left open or a backslash ends the
// line: such a line is damaged.
bool SplitNutWords(std::string_view line, std::vector<std::string>& words);

// Parses one reply line (without its newline). Nothing for a damaged line, an
// empty one, or a line of a known kind that lacks its fields.
std::optional<NutReply> ParseNutReply(std::string_view line);

// A value in quotes with \ and " escaped, as a request argument.
std::string NutQuote(std::string_view value);

// Gathers the bytes read from a connection into lines ending in "\n" (a "\r"
// before it is dropped). A line longer than the limit ends the gathering: no
// reply of upsd comes near it, so the peer is not speaking the protocol.
class NutLineBuffer {
public:
    static constexpr std::size_t kDefaultMaxLine = 8192;
    explicit NutLineBuffer(std::size_t maxLine = kDefaultMaxLine) : m_maxLine(maxLine) {}

    // False once a line has outgrown the limit; bytes are then no longer kept.
    bool Append(std::string_view bytes);
    // The next complete line, if one is there.
    std::optional<std::string> Next();
    bool Overflowed() const { return m_overflow; }
    // A line begun but not finished.
    bool Partial() const { return m_start < m_data.size(); }
    void Clear();

private:
    std::size_t m_maxLine;
    std::string m_data;
    std::size_t m_start = 0;   // first byte not yet handed out
    std::size_t m_scanned = 0; // bytes after m_start already known to hold no newline
    bool m_overflow = false;
};
