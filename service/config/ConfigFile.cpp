/*
 * Reads the daemon's configuration file and splits it into numbered key and value pairs, without
 * judging whether a key is known. ReadConfigFile opens the path, checks the open descriptor, reads
 * the text, and then hands it to ParseConfigText with the path as the name for error messages. A
 * file that fails a check is turned down before parsing and adds no entries.
 */
#include "service/config/ConfigFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/TrustedPath.h"

namespace {

// Larger than any sensible configuration: a device or a huge file is no
// configuration.
constexpr off_t kMaxConfigSize = 1 << 20;

// Counting '\r' as a blank lets a file with CRLF line ends parse like one with plain LF. The
// result is a view into the caller's buffer, which must outlive it.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool ParseConfigText(std::string_view text, const std::string& name,
                     std::vector<ConfigEntry>& entries, std::string& error) {
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank lines and comments are skipped, so the number matches the line in
        // an editor.
        ++number;
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // Only the first '=' splits: "a = b=c" gives the key "a" and the value "b=c".
        const std::size_t equals = line.find('=');
        const std::string_view key =
            Trim(line.substr(0, equals == std::string_view::npos ? line.size() : equals));
        if (equals == std::string_view::npos || key.empty() ||
            key.find_first_of(" \t") != std::string_view::npos) {
            error = name + ":" + std::to_string(number) + ": expected 'key = value', not '" +
                    std::string(line) + "'";
            return false;
        }
        entries.push_back({number, std::string(key), std::string(Trim(line.substr(equals + 1)))});
    }
    return true;
}

bool ReadConfigFile(const std::string& path, std::vector<ConfigEntry>& entries, bool& found,
                    std::string& error) {
    found = false;
    // No link is followed, and every folder above the file must be root's or
    // this account's and writable by nobody else: otherwise another account
    // could put a file of its choosing in its place.
    std::string why;
    const int fd = OpenTrustedFile(path, ::geteuid(), why);
    if (fd < 0) {
        // errno must still be that of the failed open, so nothing that may change it can go in
        // between. Other failures set found, so a refused file is not taken for a missing one.
        if (errno == ENOENT) {
            return true;
        }
        found = true;
        error = "refused " + path + ": " + why;
        return false;
    }
    found = true;
    struct stat info {};
    std::string problem;
    // The checks ask the descriptor and not the path, so they describe the very file that is read
    // below.
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if (info.st_uid != 0 && info.st_uid != ::geteuid()) {
        problem = "it belongs to another user (uid " + std::to_string(info.st_uid) +
                  "); it must be root's or the service's own";
    } else if ((info.st_mode & 022) != 0) {
        problem = "others may write to it (chmod go-w " + path + ")";
    } else if (info.st_size > kMaxConfigSize) {
        problem = "larger than " + std::to_string(kMaxConfigSize) + " bytes";
    }
    std::string text;
    if (problem.empty()) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // Drops the zero bytes left over when fewer bytes came than st_size announced.
        text.resize(done);
    }
    ::close(fd);
    if (!problem.empty()) {
        error = "refused " + path + ": " + problem;
        return false;
    }
    return ParseConfigText(text, path, entries, error);
}
