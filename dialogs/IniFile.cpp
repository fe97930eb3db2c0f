/*
 * Parses INI text into a map of sections, each a map of keys to values, and answers lookups from
 * it. Load passes a bounded reading of the file to Parse, which stores names trimmed and in lower
 * case; Find treats the names it is asked for the same way, so the two must change together.
 * GetInt and GetString build on Find and add the limits on values. The free functions at the end
 * load the file for a single lookup, while a kept IniFile answers from one reading.
 */
#include "dialogs/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "eventlog/LocalEncoding.h"

namespace {

// The carriage return counts as blank because Parse splits at LF only; trimming then removes the
// CR of a CRLF line end.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Only A to Z change, whatever the locale; bytes of non-ASCII characters pass through as they are.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

// Removes one matching pair at most. The size check stops a lone quote from serving as both ends:
// it stays as it is, while two quotes in a row give an empty value.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

std::string ReadRegularFile(const std::string& path) {
    std::string text;
    // Non-blocking so that a pipe or device in the file's place cannot hold
    // the user interface; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // A reported size of 0 also asks for the full limit, since some regular files, such as
        // those under /proc, report 0 and still have content. The text shrinks to the bytes really
        // read afterwards.
        const std::size_t want =
            info.st_size > 0 && static_cast<std::size_t>(info.st_size) < IniFile::kMaxFileBytes
                ? static_cast<std::size_t>(info.st_size)
                : IniFile::kMaxFileBytes;
        text.resize(want);
        std::size_t got = 0;
        // One read may return fewer bytes than asked for, so reading goes on until the wanted
        // size, the end of the file or an error.
        while (got < want) {
            const ssize_t n = ::read(fd, text.data() + got, want - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;  // the file shrank while it was read, or a read error
            }
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    ::close(fd);
    return text;
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    Keys* current = nullptr;  // nullptr: outside any section, or in a repeated one
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a line feed. Without the npos case, end + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        line = Trim(line);
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Without a closing bracket the rest of the line is the name, so "[Main" opens section
            // main; text after a closing bracket is ignored.
            const std::size_t close = line.find(']');
            const std::string name = Lower(Trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            // The pointer kept in current stays valid while more sections are added, because an
            // unordered_map does not move its elements when it rehashes.
            const auto [it, inserted] = ini.m_sections.try_emplace(name);
            current = inserted ? &it->second : nullptr;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trim(line.substr(0, equals));
        if (key.empty()) {
            continue;
        }
        // Trimming comes before unquoting, so blanks inside the quotes survive; that is how a
        // value can begin or end with a space.
        std::string_view value = Unquote(Trim(line.substr(equals + 1)));
        value = value.substr(0, value.find('\0'));
        current->try_emplace(Lower(key), value);
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    return Parse(ReadRegularFile(path));
}

// The pointer refers to a string inside this object and must not outlive it.
const std::string* IniFile::Find(std::string_view section, std::string_view key) const {
    const auto s = m_sections.find(Lower(Trim(section)));
    if (s == m_sections.end()) {
        return nullptr;
    }
    const auto k = s->second.find(Lower(Trim(key)));
    return k == s->second.end() ? nullptr : &k->second;
}

int IniFile::GetInt(std::string_view section, std::string_view key, int defaultValue) const {
    const std::string* value = Find(section, key);
    if (value == nullptr) {
        return defaultValue;
    }
    std::string_view digits = *value;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            break;
        }
        number = number * 10 + (c - '0');
        // The ceiling is INT_MAX + 1 = 2147483648, the magnitude of INT_MIN, so that "-2147483648"
        // still reads exactly. Without a minus sign the same ceiling becomes INT_MAX at the end.
        // One more digit on top of it fits easily in a long long.
        if (number > static_cast<long long>(INT_MAX) + 1) {
            number = static_cast<long long>(INT_MAX) + 1;  // saturate, keep reading digits
        }
    }
    if (negative) {
        return static_cast<int>(-number);
    }
    return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    const std::string* value = Find(section, key);
    // The cut applies to defaultValue as well as to a stored value.
    return std::string(CutToCharacters(value != nullptr ? *value : defaultValue, kMaxStringChars));
}

int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path) {
    return IniFile::Load(path).GetInt(section, key, defaultValue);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path) {
    return IniFile::Load(path).GetString(section, key, defaultValue);
}
