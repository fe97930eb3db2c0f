/*
 * Decides whether a named program may be run, stopping at the first reason against it. The path is
 * resolved first; the later tests look at the resolved file, then at each folder from its own up
 * to the root. allowed is set only at the very end, so an early return is a refusal with its
 * reason filled in.
 */
#include "service/action/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string Octal(mode_t mode) {
    // The mask drops the file type and leaves at most four octal digits: 0100775 gives "0775".
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Empty when the owner and rights of one file or folder are safe.
std::string Unsafe(const std::string& path, const struct stat& st, uid_t serviceUser, bool folder) {
    const char* what = folder ? "the folder " : "";
    if (st.st_uid != serviceUser && st.st_uid != 0) {
        return std::string(what) + path + " belongs to user " + std::to_string(st.st_uid) +
               ", neither this service's user nor root";
    }
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // The sticky bit excuses only root's folders: mode 1777 passes on root's /tmp but not on a
    // folder of the service's user, and never on a file.
    const bool stickyOfRoot = folder && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
    if (othersWrite && !stickyOfRoot) {
        return std::string(what) + path + " may be changed by other users (mode " +
               Octal(st.st_mode) + ")";
    }
    return {};
}

}  // namespace

ProgramPathCheck CheckProgramPath(const std::string& path, uid_t serviceUser) {
    ProgramPathCheck check;
    if (path.empty()) {
        check.reason = "no program is named";
        return check;
    }
    if (path.front() != '/') {
        check.reason = path + " is not a full path";
        return check;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        check.reason = path + ": " + std::strerror(errno);
        return check;
    }
    check.resolved = resolved;

    struct stat st {};
    if (::stat(resolved, &st) != 0) {
        check.reason = check.resolved + ": " + std::strerror(errno);
        return check;
    }
    if (!S_ISREG(st.st_mode)) {
        check.reason = check.resolved + " is not a regular file";
        return check;
    }
    if (std::string unsafe = Unsafe(check.resolved, st, serviceUser, false); !unsafe.empty()) {
        check.reason = unsafe;
        return check;
    }
    // access answers for this process's real user, not for serviceUser; the mode test also wants
    // an execute bit for somebody.
    if (::access(resolved, X_OK) != 0 || (st.st_mode & 0111) == 0) {
        check.reason = check.resolved + " is not executable";
        return check;
    }
    // Every folder above it, up to the root: realpath left no links in it.
    std::string folder = check.resolved;
    while (folder != "/") {
        const std::size_t slash = folder.rfind('/');
        // "/usr/bin/x" gives "/usr/bin", "/usr", then "/". A slash at 0 needs its own case,
        // because substr(0, 0) would be empty and the loop would miss the root.
        folder = slash == 0 ? "/" : folder.substr(0, slash);
        if (::stat(folder.c_str(), &st) != 0) {
            check.reason = folder + ": " + std::strerror(errno);
            return check;
        }
        if (std::string unsafe = Unsafe(folder, st, serviceUser, true); !unsafe.empty()) {
            check.reason = unsafe;
            return check;
        }
    }
    check.allowed = true;
    return check;
}
