#pragma once

#include <sys/types.h>

#include <string>

// Whether the program that the settings name may be run by this service.
// Settings arrive from more than one account, so a path is run only when
// nobody but the service's own user (or root) can have put the program
// there: the file, after following every symbolic link, must belong to that
// user or to root and be writable by no one else, and so must every folder
// in which a name of the path is looked up, those of the path as named and
// those its links lead through (see WalkTrustedPath). A folder that others
// may write to passes only when it is root's and sticky (as /tmp is),
// because then nobody can rename or remove another user's entry.
struct ProgramPathCheck {
    bool allowed = false;
    std::string resolved;  // the file to run, and to name in the log: links followed
    std::string reason;    // why it is refused
};

ProgramPathCheck CheckProgramPath(const std::string& path, uid_t serviceUser);
