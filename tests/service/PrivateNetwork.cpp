/*
 * Detaches the calling process from the machine's network with unshare, then sets the loopback
 * interface's up flag through an ioctl on a short-lived socket. The outcome and its reason sit in
 * function-local statics, so one attempt serves the whole process.
 */
#include "tests/service/PrivateNetwork.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool Enter(std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("cannot make a private network namespace (run as root): ") +
              std::strerror(errno);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    // The flags are read first and written back with one bit added, so the others keep their
    // values.
    if (up) {
        request.ifr_flags |= IFF_UP;
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) {
        why = std::string("cannot bring up loopback: ") + std::strerror(errno);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

}  // namespace

bool EnsurePrivateNetwork(std::string* why) {
    static std::string reason;
    static const bool entered = Enter(reason);
    *why = reason;
    return entered;
}
