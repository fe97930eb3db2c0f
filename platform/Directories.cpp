/*
 * Chooses the folders for runtime files, data and configuration from environment variables with
 * fallbacks, and tests those where other users' access matters. RuntimeDirectory and
 * SystemRuntimeDirectory create their folder and return it only if its owner and mode pass, else
 * an empty string. The data and configuration functions just work out a path; EnsureDirectory can
 * then create it, and CheckDataDirectory tests an existing one. Reasons for a failure go to the
 * optional error string, which is left alone on success.
 */
#include "platform/Directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

// An unset variable and one set to nothing look the same to callers, so both lead to the fallback.
std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The account database is asked only when HOME gives nothing; the result is empty if that has no
// answer either.
std::string HomeDirectory() {
    std::string home = EnvOrEmpty("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
            home = entry->pw_dir;
        }
    }
    return home;
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits, leaving at most four octal digits, such as 0750, which
    // fit the buffer with their terminator.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string EnvOr(const char* name, const char* fallback) {
    std::string value = EnvOrEmpty(name);
    return value.empty() ? fallback : value;
}

// Creates dir with mode when missing, then accepts it only when it is a
// directory of this user's that grants nothing of the bits in forbidden.
std::string OwnRuntimeDirectory(const std::string& dir, mode_t mode, mode_t forbidden,
                                std::string* error) {
    // Trying mkdir first leaves no gap between a test and the creation. It makes one level only,
    // so the parent must exist. A folder already there goes on to the checks with its mode
    // unchanged: a wrong mode is refused, not repaired.
    if (::mkdir(dir.c_str(), mode) == 0) {
        // A restrictive umask may have taken the owner's own rights.
        ::chmod(dir.c_str(), mode);
    } else if (errno != EEXIST) {
        SetError(error, "cannot create the runtime directory " + dir + ": " + std::strerror(errno));
        return {};
    }
    // lstat: a symbolic link planted in the directory's place is refused too.
    struct stat info {};
    if (::lstat(dir.c_str(), &info) != 0) {
        SetError(error,
                 "cannot inspect the runtime directory " + dir + ": " + std::strerror(errno));
        return {};
    }
    if (!S_ISDIR(info.st_mode)) {
        SetError(error, "the runtime directory " + dir + " is not a directory");
        return {};
    }
    // The effective user is the one a folder made by mkdir above belongs to.
    if (info.st_uid != ::geteuid()) {
        SetError(error, "the runtime directory " + dir + " belongs to another user (uid " +
                            std::to_string(info.st_uid) + ")");
        return {};
    }
    // Any shared bit refuses the folder: with forbidden 027, mode 0770 leaves 020 and fails, while
    // 0750 leaves 0 and passes.
    if ((info.st_mode & forbidden) != 0) {
        SetError(error, "the runtime directory " + dir + " has mode " + ModeText(info.st_mode) +
                            (forbidden == 077 ? "; only its owner may use it (mode 0700)"
                                              : "; only its owner may write to it (mode " +
                                                    ModeText(mode) + ")"));
        return {};
    }
    return dir;
}

}  // namespace

std::string RuntimeDirectory(std::string* error) {
    return RuntimeDirectoryFrom(EnvOrEmpty("XDG_RUNTIME_DIR"), "/run/user", error);
}

std::string RuntimeDirectoryFrom(const std::string& xdgRuntimeDir,
                                 const std::string& sessionFolders, std::string* error) {
    // A given XDG folder settles the matter: if its subfolder is refused, the session folder is
    // not tried instead.
    if (!xdgRuntimeDir.empty()) {
        return OwnRuntimeDirectory(xdgRuntimeDir + "/pylonwatch", 0700, 077, error);
    }
    // The login manager makes this folder for each user it logs in, in a
    // folder only root writes to; nobody else can have made it first.
    const std::string session = sessionFolders + "/" + std::to_string(::geteuid());
    struct stat info {};
    // The order matters: info is filled only once lstat has succeeded, and the later tests read
    // it.
    if (::lstat(session.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        SetError(error, "no runtime directory: XDG_RUNTIME_DIR is not set and " + session +
                            " is not a private folder of this user's (log in through the login "
                            "manager, or set XDG_RUNTIME_DIR to a folder only you can use)");
        return {};
    }
    return OwnRuntimeDirectory(session + "/pylonwatch", 0700, 077, error);
}

std::string SystemDataDirectory() {
    return EnvOr("PYLONWATCH_SYSTEM_STATE_DIR", "/var/lib/pylonwatch");
}

std::string SystemRuntimeDirectoryPath() {
    return EnvOr("PYLONWATCH_SYSTEM_RUNTIME_DIR", "/run/pylonwatch");
}

std::string SystemConfigDirectory() {
    return EnvOr("PYLONWATCH_SYSTEM_CONFIG_DIR", "/etc/pylonwatch");
}

std::string UserConfigDirectory() {
    std::string config = EnvOrEmpty("XDG_CONFIG_HOME");
    if (config.empty()) {
        config = HomeDirectory() + "/.config";
    }
    return config + "/pylonwatch";
}

std::string SystemRuntimeDirectory(std::string* error) {
    // 027 is exactly what 0750 leaves out: the group may list and enter the folder but not write
    // to it, and others get nothing.
    return OwnRuntimeDirectory(SystemRuntimeDirectoryPath(), 0750, 027, error);
}

std::string DataDirectory() {
    // This variable names the data folder itself, so nothing is appended, whereas the state folder
    // below gets /pylonwatch added.
    if (std::string home = EnvOrEmpty("PYLONWATCH_HOME"); !home.empty()) {
        return home;
    }
    std::string state = EnvOrEmpty("XDG_STATE_HOME");
    if (state.empty()) {
        state = HomeDirectory() + "/.local/state";
    }
    return state + "/pylonwatch";
}

bool EnsureDirectory(const std::string& dir, std::string* error) {
    if (dir.empty()) {
        SetError(error, "no directory given");
        return false;
    }
    // Create each missing level in turn, as mkdir -p does.
    std::size_t at = 0;
    // For /a/b the search starts after the leading slash and yields /a; the next search finds no
    // slash, so substr takes the whole path and the loop ends after that level.
    while (at != std::string::npos) {
        at = dir.find('/', at + 1);
        const std::string level = dir.substr(0, at);
        if (level.empty()) {
            continue;
        }
        // Whatever already exists is passed over here. A plain file in the middle makes the next
        // mkdir fail, and one at the end is caught by the stat below. New levels are private to
        // the user; existing ones keep their mode.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            SetError(error, "cannot create " + level + ": " + std::strerror(errno));
            return false;
        }
    }
    struct stat info {};
    // stat follows links, so a link that leads to a directory is accepted.
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        SetError(error, dir + " is not a directory");
        return false;
    }
    return true;
}

bool CheckDataDirectory(const std::string& dir, std::string* error) {
    // stat, not lstat: a data directory that the user made a link to is fine;
    // what counts is who may change the directory the link leads to.
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0) {
        SetError(error, "cannot inspect the data directory " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        SetError(error, "the data directory " + dir + " is not a directory");
        return false;
    }
    // Ownership must match exactly: an ordinary user is refused a folder owned by root too.
    if (info.st_uid != ::geteuid()) {
        SetError(error, "the data directory " + dir + " belongs to another user (uid " +
                            std::to_string(info.st_uid) + ")");
        return false;
    }
    // Only write access for group and others counts: 0755 passes, 0775 leaves 020 and fails.
    // Unlike the runtime folders, this one may be readable by others.
    if ((info.st_mode & 022) != 0) {
        SetError(error, "the data directory " + dir + " has mode " + ModeText(info.st_mode) +
                            "; others may write to it (chmod go-w " + dir + ")");
        return false;
    }
    return true;
}
