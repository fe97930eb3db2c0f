/*
 * Turns bytes from upsd into checked replies. NutLineBuffer collects the bytes and hands out whole
 * lines; ParseNutReply splits such a line with SplitNutWords and sorts it by its first word. A
 * damaged line gives nothing instead of a half-filled reply. NutQuote goes the other way, for
 * requests.
 */
#include "service/source/nut/NutReplyParser.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Rebuilds a value that came as several words: with from = 3, VAR u ups.status OL CHRG gives "OL
// CHRG".
std::string JoinFrom(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        out += (i > from ? " " : "") + words[i];
    }
    return out;
}

}  // namespace

bool SplitNutWords(std::string_view line, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        if (IsBlank(line[i])) {
            ++i;
            continue;
        }
        std::string word;
        bool quoted = false;
        // A word runs to the next blank outside quotes; a quote may start or
        // end anywhere in it, as upsd's own parser allows.
        while (i < line.size() && (quoted || !IsBlank(line[i]))) {
            const char c = line[i++];
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '\\') {
                // The escape holds outside quotes too, and the byte after it is taken as it is.
                if (i >= line.size()) {
                    return false;
                }
                word += line[i++];
            } else {
                word += c;
            }
        }
        if (quoted) {
            return false;
        }
        // Pushed even when empty, so "" keeps its place and later words don't shift.
        words.push_back(std::move(word));
    }
    return true;
}

std::optional<NutReply> ParseNutReply(std::string_view line) {
    NutReply reply;
    if (!SplitNutWords(line, reply.words) || reply.words.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string>& w = reply.words;
    const std::string& head = w[0];
    if (head == "OK") {
        reply.kind = NutReplyKind::Ok;
    } else if (head == "ERR") {
        if (w.size() < 2 || w[1].empty()) {
            return std::nullopt;
        }
        reply.kind = NutReplyKind::Error;
        reply.error = w[1];
    } else if ((head == "BEGIN" || head == "END") && w.size() >= 3 && w[1] == "LIST") {
        reply.kind = head == "BEGIN" ? NutReplyKind::BeginList : NutReplyKind::EndList;
        reply.list = JoinFrom(w, 2);
    } else if (head == "UPS") {
        if (w.size() < 2 || w[1].empty()) {
            return std::nullopt;
        }
        reply.kind = NutReplyKind::Ups;
        reply.ups = w[1];
        reply.value = w.size() > 2 ? JoinFrom(w, 2) : "";
    } else if (head == "VAR") {
        if (w.size() < 4 || w[1].empty() || w[2].empty()) {
            return std::nullopt;
        }
        reply.kind = NutReplyKind::Var;
        reply.ups = w[1];
        reply.name = w[2];
        reply.value = JoinFrom(w, 3);
    }
    return reply;
}

// SplitNutWords undoes this: a"b becomes "a\"b" and is read back as a"b.
std::string NutQuote(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

bool NutLineBuffer::Append(std::string_view bytes) {
    // Stays refused until Clear, as the place where the next line starts is lost.
    if (m_overflow) {
        return false;
    }
    // Lines handed out are dropped before the buffer grows again.
    if (m_start > 0 && m_start == m_data.size()) {
        m_data.clear();
        m_start = 0;
        // m_scanned counts from m_start, so it starts over here but stays valid after the erase
        // below, which moves both ends alike.
        m_scanned = 0;
    } else if (m_start > 4096 && m_start * 2 > m_data.size()) {
        m_data.erase(0, m_start);
        m_start = 0;
    }
    m_data.append(bytes);
    // Only an unfinished line is judged here; if a newline is present, Next measures the line.
    if (m_data.find('\n', m_start + m_scanned) == std::string::npos &&
        m_data.size() - m_start > m_maxLine) {
        m_overflow = true;
        m_data.clear();
        m_start = 0;
        m_scanned = 0;
        return false;
    }
    return true;
}

std::optional<std::string> NutLineBuffer::Next() {
    if (m_overflow) {
        return std::nullopt;
    }
    const std::size_t end = m_data.find('\n', m_start + m_scanned);
    if (end == std::string::npos) {
        // The next search starts at the new bytes, so a line arriving in small pieces is not
        // scanned again from its start.
        m_scanned = m_data.size() - m_start;
        return std::nullopt;
    }
    std::size_t stop = end;
    // For an empty line stop equals m_start, and the byte before it belongs to the previous line.
    if (stop > m_start && m_data[stop - 1] == '\r') {
        --stop;
    }
    if (end - m_start > m_maxLine) {
        // A long line followed by more: too long all the same.
        m_overflow = true;
        m_data.clear();
        m_start = 0;
        m_scanned = 0;
        return std::nullopt;
    }
    std::string line = m_data.substr(m_start, stop - m_start);
    m_start = end + 1;
    m_scanned = 0;
    return line;
}

// The one way out of an overflow; the limit itself stays.
void NutLineBuffer::Clear() {
    m_data.clear();
    m_start = 0;
    m_scanned = 0;
    m_overflow = false;
}
