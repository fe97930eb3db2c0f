/*
 * Checks and splits the text that names a UPS, and reads the password for a login from a file. The
 * parser and IsPlainNutName share one rule for words, so a name that passes cannot break up a
 * request line. Both readers return false with a message in error, and write their result only
 * once all checks have passed.
 */
#include "service/source/nut/NutTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// Names of UPSes and hosts: no blanks, quotes or control characters, which
// would change the meaning of a request line; no '@', which splits a target.
bool PlainWord(std::string_view text) {
    // Bytes above 0x7F pass, so names in UTF-8 are accepted. A colon passes too; ParseNutTarget
    // refuses it in hosts itself.
    if (text.empty() || text.size() > 255) {
        return false;
    }
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7F || c == '"' || c == '\\' || c == '@') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool IsPlainNutName(std::string_view name) {
    return PlainWord(name);
}

bool ParseNutTarget(std::string_view text, NutTarget& target, std::string& error) {
    NutTarget out;
    std::string_view rest = text;
    if (const std::size_t at = rest.find('@'); at != std::string_view::npos) {
        out.ups = std::string(rest.substr(0, at));
        rest = rest.substr(at + 1);
        if (!PlainWord(out.ups)) {
            error = "'" + std::string(text) + "': no UPS name before '@'";
            if (!out.ups.empty()) {
                error = "'" + std::string(text) + "': the UPS name may not hold blanks or quotes";
            }
            return false;
        }
    }
    // The last colon splits off the port: "ups1@nas:3493" gives ups1, nas and 3493. An IPv6
    // address such as "::1" still has a colon left in the host and is refused below.
    if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = rest.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses "80x", and an empty port fails in from_chars. The value is wider
        // than 16 bits so that 70000 is seen as out of range, not cut down.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
            error = "'" + std::string(text) + "': the port must be a number from 1 to 65535";
            return false;
        }
        out.port = static_cast<std::uint16_t>(value);
        rest = rest.substr(0, colon);
    }
    if (!PlainWord(rest) || rest.find(':') != std::string_view::npos) {
        error = "'" + std::string(text) + "': expected UPS@HOST[:PORT] or HOST[:PORT]";
        return false;
    }
    out.host = std::string(rest);
    target = out;
    return true;
}

std::string FormatNutTarget(const NutTarget& target) {
    return (target.ups.empty() ? "" : target.ups + "@") + target.host + ":" +
           std::to_string(target.port);
}

bool ReadNutPasswordFile(const std::string& path, std::string& password, std::string& error) {
    // O_NOFOLLOW makes a symbolic link at the end of the path fail, and O_NONBLOCK keeps open from
    // waiting for a writer on a FIFO. The checks below use this descriptor, so they concern the
    // very file that is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        error = "password file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = "password file " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = "password file " + path + " is not a plain file";
        ok = false;
    } else if (st.st_uid != ::geteuid()) {
        error = "password file " + path + " refused: it must belong to the user the service runs as";
        // Any bit for group or others counts: 0640 leaves 040 and is refused, 0600 leaves 0.
        ok = false;
    } else if ((st.st_mode & 077) != 0) {
        error = "password file " + path +
                " refused: others may read or change it (make it readable by its owner alone: "
                "chmod 600)";
        ok = false;
    } else {
        char buffer[1024];
        ssize_t got = 0;
        // Goes on until the text exceeds 1024 bytes, which is enough to tell a file that is too
        // long without reading all of it.
        while (text.size() <= sizeof buffer && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    if (text.size() > sizeof(char[1024])) {
        error = "password file " + path + " is too long for a password";
        return false;
    }
    // Without a newline, find gives npos and the whole text is kept.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') {
        text.pop_back();
    }
    if (text.empty()) {
        error = "password file " + path + " holds no password on its first line";
        return false;
    }
    for (char c : text) {
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
            error = "password file " + path + ": the password holds a control character";
            return false;
        }
    }
    password = text;
    return true;
}
