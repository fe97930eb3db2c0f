#include "platform/TrustedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// As the kernel's own limit on links in one lookup.
constexpr int kMaxLinks = 40;

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

bool OwnerOrRoot(uid_t uid, uid_t owner) {
    return uid == owner || uid == 0;
}

// Whether others may add, rename or remove entries of a folder, and with it
// decide what a name in it means.
bool OpenToOthers(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool StickyOfRoot(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
}

// Empty when nobody but owner or root can change the entries of the folder.
std::string FolderProblem(const std::string& path, const struct stat& st, uid_t owner) {
    if (!OwnerOrRoot(st.st_uid, owner)) {
        return "the folder " + path + " belongs to user " + std::to_string(st.st_uid) +
               ", neither the account it is used by nor root";
    }
    if (OpenToOthers(st) && !StickyOfRoot(st)) {
        return "the folder " + path + " may be changed by other users (mode " + Octal(st.st_mode) +
               ")";
    }
    return {};
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& folder) {
    const std::size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// The names of a path, in order; empty ones and "." left out.
void PushNames(const std::string& path, std::deque<std::string>& names) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('/', at), path.size());
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    names.insert(names.begin(), parts.begin(), parts.end());
}

}  // namespace

TrustedPath WalkTrustedPath(const std::string& path, uid_t owner, bool followLast) {
    TrustedPath walk;
    if (path.empty() || path.front() != '/') {
        walk.reason = (path.empty() ? std::string("no path") : path) + " is not a full path";
        return walk;
    }
    std::deque<std::string> names;
    PushNames(path, names);
    std::string current = "/";
    std::string distrust;  // the first problem met; the walk goes on to find a missing name
    int links = 0;
    struct stat st {};
    while (true) {
        if (::lstat(current.c_str(), &st) != 0) {
            walk.reason = current + ": " + std::strerror(errno);
            walk.missing = errno == ENOENT;
            return walk;
        }
        if (names.empty()) {
            break;
        }
        // current is a folder now (no link left in it): a name is looked up in it.
        if (!S_ISDIR(st.st_mode)) {
            walk.reason = current + ": " + std::strerror(ENOTDIR);
            return walk;
        }
        if (distrust.empty()) {
            distrust = FolderProblem(current, st, owner);
        }
        const bool stickyOpen = OpenToOthers(st);
        const std::string name = names.front();
        names.pop_front();
        if (name == "..") {
            current = Parent(current);
            continue;
        }
        const std::string next = Join(current, name);
        struct stat entry {};
        if (::lstat(next.c_str(), &entry) != 0) {
            walk.reason = next + ": " + std::strerror(errno);
            walk.missing = errno == ENOENT;
            return walk;
        }
        if (!S_ISLNK(entry.st_mode)) {
            current = next;
            continue;
        }
        if (names.empty() && !followLast) {
            walk.reason = next + " is a symbolic link";
            return walk;
        }
        if (++links > kMaxLinks) {
            walk.reason = path + ": " + std::strerror(ELOOP);
            return walk;
        }
        if (stickyOpen && !OwnerOrRoot(entry.st_uid, owner) && distrust.empty()) {
            distrust = "the link " + next + " belongs to user " + std::to_string(entry.st_uid) +
                       " in a folder open to everyone";
        }
        std::vector<char> target(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) +
                                 1);
        const ssize_t length = ::readlink(next.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            walk.reason = next + ": " + (length < 0 ? std::strerror(errno) : "link changed");
            return walk;
        }
        const std::string to(target.data(), static_cast<std::size_t>(length));
        PushNames(to, names);
        if (!to.empty() && to.front() == '/') {
            current = "/";
        }
    }
    walk.resolved = current;
    if (!distrust.empty()) {
        walk.reason = distrust;
        return walk;
    }
    walk.trusted = true;
    return walk;
}

int OpenTrustedFile(const std::string& path, uid_t owner, std::string& error) {
    const TrustedPath walk = WalkTrustedPath(path, owner, /*followLast=*/false);
    if (!walk.trusted) {
        error = walk.reason;
        errno = walk.missing ? ENOENT : EPERM;
        return -1;
    }
    // The folders are nobody else's, so the name still means what was walked;
    // O_NOFOLLOW all the same, should the owner swap it for a link meanwhile.
    const int fd =
        ::open(walk.resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) {
        const int err = errno;
        error = walk.resolved + ": " +
                (err == ELOOP ? std::string("a symbolic link") : std::strerror(err));
        errno = err;
    }
    return fd;
}
