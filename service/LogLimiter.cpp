/*
 * Limits how often similar log lines are written. Admit files each text under its kind and either
 * returns it or counts it as folded; the summary comes out with the kind's next line after the
 * second is over, or from Flush. The caller supplies the time and writes the returned lines.
 */
#include "service/LogLimiter.h"

namespace {
// Kinds seen in the last second are all that is kept; past this many the
// quiet ones are forgotten, so junk of ever new kinds cannot grow the table.
constexpr std::size_t kMaxKinds = 1024;
}  // namespace

// "load 12 at 230 V" and "load 7 at 9 V" both become "load # at # V".
std::string LogLimiter::KindOf(const std::string& text) {
    std::string kind;
    kind.reserve(text.size());
    bool inDigits = false;
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit) {
            kind += c;
        } else if (!inDigits) {
            kind += '#';
        }
        inDigits = digit;
    }
    return kind;
}

std::string LogLimiter::Summary(const Kind& kind) {
    return "\u2026 repeated " + std::to_string(kind.folded) +
           (kind.folded == 1 ? " time" : " times") + ", the last: " + kind.lastFolded;
}

std::vector<std::string> LogLimiter::Admit(const std::string& text, Clock::time_point now) {
    std::vector<std::string> lines;
    // Must run before the lookup below, since Flush erases entries and could take the one just
    // found.
    if (m_kinds.size() >= kMaxKinds) {
        lines = Flush(now);
    }
    auto [it, fresh] = m_kinds.try_emplace(KindOf(text));
    Kind& kind = it->second;
    if (fresh || now - kind.windowStart >= kWindow) {
        if (kind.folded > 0) {
            lines.push_back(Summary(kind));
        }
        // Restarting the window also clears the folded count, so a summary is not given twice.
        kind = Kind{now, 0, 0, {}};
    }
    if (kind.shown < kLinesPerSecond) {
        ++kind.shown;
        lines.push_back(text);
    } else {
        ++kind.folded;
        kind.lastFolded = text;
    }
    return lines;
}

std::vector<std::string> LogLimiter::Flush(Clock::time_point now, bool final) {
    std::vector<std::string> lines;
    for (auto it = m_kinds.begin(); it != m_kinds.end();) {
        Kind& kind = it->second;
        if (!final && now - kind.windowStart < kWindow) {
            ++it;
            continue;
        }
        if (kind.folded > 0) {
            lines.push_back(Summary(kind));
        }
        it = m_kinds.erase(it);
    }
    return lines;
}

bool LogLimiter::Holding() const {
    for (const auto& [text, kind] : m_kinds) {
        if (kind.folded > 0) {
            return true;
        }
    }
    return false;
}
