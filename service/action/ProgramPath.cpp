/*
 * Decides whether a program path from the settings may be run, and says why when it may not.
 * CheckProgramPath turns away empty and relative paths, lets WalkTrustedPath follow the links,
 * then has FileProblem judge the file that was found. In both functions an empty reason means no
 * objection, so a new check must fill it in to refuse.
 */
#include "service/action/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/TrustedPath.h"

namespace {

std::string Octal(mode_t mode) {
    char text[8];
    // The mask drops the file type bits and leaves at most four octal digits: 0100775 prints as
    // "0775".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Empty when the file is a program of the service's user or root that
// nobody else may change.
std::string FileProblem(const std::string& file, uid_t serviceUser) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return file + ": " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return file + " is not a regular file";
    }
    if (st.st_uid != serviceUser && st.st_uid != 0) {
        return file + " belongs to user " + std::to_string(st.st_uid) +
               ", neither this service's user nor root";
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return file + " may be changed by other users (mode " + Octal(st.st_mode) + ")";
    }
    // POSIX allows access to succeed for a privileged process even without an execute bit, hence
    // the second test.
    if (::access(file.c_str(), X_OK) != 0 || (st.st_mode & 0111) == 0) {
        return file + " is not executable";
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
    const TrustedPath walk = WalkTrustedPath(path, serviceUser, /*followLast=*/true);
    check.resolved = walk.resolved;
    if (walk.resolved.empty()) {
        check.reason = walk.reason;
        return check;
    }
    // The file first, then the folders that lead to it.
    check.reason = FileProblem(walk.resolved, serviceUser);
    if (check.reason.empty() && !walk.trusted) {
        check.reason = walk.reason;
    }
    check.allowed = check.reason.empty();
    return check;
}
