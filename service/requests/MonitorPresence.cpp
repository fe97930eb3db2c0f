#include "service/requests/MonitorPresence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr const char* kFileName = "monitor-open";
}

MonitorPresence::MonitorPresence(const std::string& runtimeDir)
    : m_path(runtimeDir.empty() ? std::string() : runtimeDir + "/" + kFileName) {
    m_written = WasAnnounced();
}

bool MonitorPresence::WasAnnounced() const {
    struct stat info {};
    return !m_path.empty() && ::lstat(m_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void MonitorPresence::Announced() {
    if (m_written || m_path.empty()) {
        return;
    }
    // The runtime directory is the user's own (mode 0700); no link is followed.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        m_written = true;
    }
}

void MonitorPresence::Closed() {
    if (!m_path.empty()) {
        ::unlink(m_path.c_str());
    }
    m_written = false;
}
