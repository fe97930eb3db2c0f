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
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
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
    if (!walk.trusted) {
        check.reason = walk.reason;
        return check;
    }
    struct stat st {};
    if (::stat(walk.resolved.c_str(), &st) != 0) {
        check.reason = walk.resolved + ": " + std::strerror(errno);
        return check;
    }
    if (!S_ISREG(st.st_mode)) {
        check.reason = walk.resolved + " is not a regular file";
        return check;
    }
    if (st.st_uid != serviceUser && st.st_uid != 0) {
        check.reason = walk.resolved + " belongs to user " + std::to_string(st.st_uid) +
                       ", neither this service's user nor root";
        return check;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        check.reason =
            walk.resolved + " may be changed by other users (mode " + Octal(st.st_mode) + ")";
        return check;
    }
    if (::access(walk.resolved.c_str(), X_OK) != 0 || (st.st_mode & 0111) == 0) {
        check.reason = walk.resolved + " is not executable";
        return check;
    }
    check.allowed = true;
    return check;
}
