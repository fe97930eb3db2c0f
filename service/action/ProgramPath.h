#pragma once

#include <sys/types.h>

#include <string>

// Whether the program that the settings name may be run by this service.
// Settings arrive from any local account, so a path is run only when nobody
// but the service's own user (or root) can have put the program there: the
// file, after following every symbolic link, and each folder above it must
// belong to that user or to root and be writable by no one else. A folder
// that others may write to passes only when it is root's and sticky (as
// /tmp is), because then nobody can rename or remove another user's entry.
struct ProgramPathCheck {
    bool allowed = false;
    std::string resolved;  // the path to run: links followed
    std::string reason;    // why it is refused
};

ProgramPathCheck CheckProgramPath(const std::string& path, uid_t serviceUser);
