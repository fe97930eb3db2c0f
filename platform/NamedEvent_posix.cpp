#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Directories.h"
#include "platform/NamedEvent.h"

// An event <name> lives in the runtime directory as three files:
//   <name>.state  one byte, 1 once set
//   <name>.live   every holder keeps a shared lock on it for as long as it
//                 holds the event, so an exclusive try succeeds only when no
//                 live process holds it
//   <name>.guard  locked exclusively around every look at liveness, so that a
//                 fresh Create's reset and a concurrent Open never interleave

std::unique_ptr<NamedEvent> g_hQuitEvent;

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

int Lock(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

void SetError(std::string* error, const std::string& text) {
    if (error != nullptr) {
        *error = text;
    }
}

int OpenFile(const std::string& path, bool create, std::string* error) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
        SetError(error, "cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

enum class Liveness { Alive, Dead, Error };

// Whether some process holds the event; must be asked under the guard.
Liveness CheckLiveness(int liveFd) {
    if (Lock(liveFd, LOCK_EX | LOCK_NB) == 0) {
        return Liveness::Dead;
    }
    return errno == EWOULDBLOCK ? Liveness::Alive : Liveness::Error;
}

bool ValidName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

// Checks the name, finds the runtime directory and takes the guard of the
// event there. Returns the guard's descriptor, locked exclusively, with
// `base` set to the path of the event's files without their suffix; -1 with
// error set when any step fails.
int LockGuard(const std::string& name, std::string& base, std::string* error) {
    SetError(error, "");
    if (!ValidName(name)) {
        SetError(error, "invalid event name \"" + name + "\"");
        return -1;
    }
    const std::string dir = RuntimeDirectory(error);
    if (dir.empty()) {
        return -1;
    }
    base = dir + "/" + name;
    Fd guard(OpenFile(base + ".guard", true, error));
    if (guard.get() < 0) {
        return -1;
    }
    if (Lock(guard.get(), LOCK_EX) != 0) {
        SetError(error, "cannot lock " + base + ".guard: " + std::strerror(errno));
        return -1;
    }
    return guard.release();
}

}  // namespace

NamedEvent::~NamedEvent() {
    ::close(m_stateFd);
    ::close(m_liveFd);  // drops this holder's share of liveness
}

std::unique_ptr<NamedEvent> NamedEvent::Create(const std::string& name, std::string* error) {
    std::string base;
    const Fd guard(LockGuard(name, base, error));
    if (guard.get() < 0) {
        return nullptr;
    }
    Fd live(OpenFile(base + ".live", true, error));
    Fd state(OpenFile(base + ".state", true, error));
    if (live.get() < 0 || state.get() < 0) {
        return nullptr;
    }
    switch (CheckLiveness(live.get())) {
        case Liveness::Dead: {
            // Whatever a dead holder left behind does not count: start unset.
            const std::uint8_t unset = 0;
            if (::pwrite(state.get(), &unset, 1, 0) != 1) {
                SetError(error, "cannot reset " + base + ".state: " + std::strerror(errno));
                return nullptr;
            }
            break;
        }
        case Liveness::Alive:
            break;
        case Liveness::Error:
            SetError(error, "cannot lock " + base + ".live: " + std::strerror(errno));
            return nullptr;
    }
    // Exclusive (from the check) becomes shared; no one else can try while
    // the guard is held.
    if (Lock(live.get(), LOCK_SH | LOCK_NB) != 0) {
        SetError(error, "cannot share " + base + ".live: " + std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(state.release(), live.release()));
}

std::unique_ptr<NamedEvent> NamedEvent::Open(const std::string& name, std::string* error) {
    std::string base;
    const Fd guard(LockGuard(name, base, error));
    if (guard.get() < 0) {
        return nullptr;
    }
    Fd live(::open((base + ".live").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    Fd state(::open((base + ".state").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (live.get() < 0 || state.get() < 0) {
        SetError(error, "no process holds the event " + name);
        return nullptr;
    }
    switch (CheckLiveness(live.get())) {
        case Liveness::Dead:
            SetError(error, "no process holds the event " + name);
            return nullptr;
        case Liveness::Error:
            SetError(error, "cannot lock " + base + ".live: " + std::strerror(errno));
            return nullptr;
        case Liveness::Alive:
            break;
    }
    if (Lock(live.get(), LOCK_SH | LOCK_NB) != 0) {
        SetError(error, "cannot share " + base + ".live: " + std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<NamedEvent>(new NamedEvent(state.release(), live.release()));
}

void NamedEvent::Set() {
    const std::uint8_t set = 1;
    // A failed write leaves the event as it was; there is no one to tell.
    [[maybe_unused]] const ssize_t written = ::pwrite(m_stateFd, &set, 1, 0);
}

bool NamedEvent::IsSet() const {
    std::uint8_t state = 0;
    return ::pread(m_stateFd, &state, 1, 0) == 1 && state != 0;
}
