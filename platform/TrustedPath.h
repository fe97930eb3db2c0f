#pragma once

#include <sys/types.h>

#include <string>

// Whether another account can have decided what a path names. The path is
// walked as the kernel walks it, one name at a time, each symbolic link
// followed here, so that every folder in which a name is looked up is seen:
// the folders of the path as written, the folders of each link's target, and
// the folder the file ends in. Each of them must belong to root or to owner
// and be writable by nobody else; a folder that others may write passes only
// when it is root's and sticky (as /tmp is), and then a link in it is
// followed only when it is root's or owner's (anyone may put a link there).
// The file itself is not judged here: its caller knows what it must be.
struct TrustedPath {
    bool trusted = false;
    std::string resolved;  // the file the path names, with no link left in it
    std::string reason;    // why it is not trusted, naming the folder or link
    bool missing = false;  // a name of the path does not exist (reason says which)
};

// followLast: whether a link in the path's last name is followed (a
// program), or refused (a file to be opened without following links). A
// path that names nothing is missing, whatever its folders: nothing can be
// read or run there.
TrustedPath WalkTrustedPath(const std::string& path, uid_t owner, bool followLast);

// Opens the file at path for reading (O_RDONLY | O_CLOEXEC | O_NOCTTY |
// O_NONBLOCK | O_NOFOLLOW) once WalkTrustedPath accepts its folders and its
// last name is no link. -1 with errno and the reason in error otherwise; a
// missing file gives errno ENOENT. The file's own owner and mode are the
// caller's to judge (fstat).
int OpenTrustedFile(const std::string& path, uid_t owner, std::string& error);
