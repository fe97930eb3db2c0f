/*
 * Feeds one text at a time to a child process and holds later texts back while it runs. Send
 * starts a child or queues the text; Exited frees the place and starts the oldest waiting text, so
 * the owner must report reaped pids for the queue to move.
 */
#include "service/action/WallMessage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "service/action/SpawnProcess.h"

void WallMessage::Send(const std::string& text) {
    if (m_running > 0) {
        // With 8 texts waiting, a ninth pushes out the oldest.
        if (m_queue.size() == kQueueLimit) {
            m_queue.pop_front();
        }
        m_queue.push_back(text);
        return;
    }
    Start(text);
}

bool WallMessage::Exited(pid_t pid) {
    if (pid != m_running) {
        return false;
    }
    // Cleared before Start, which sets it again only when the next child has taken its text.
    m_running = -1;
    if (!m_queue.empty()) {
        const std::string next = m_queue.front();
        m_queue.pop_front();
        Start(next);
    }
    return true;
}

void WallMessage::Start(const std::string& text) {
    auto failed = [this](const std::string& why) {
        if (why != m_lastFailure) {
            m_log("warning: no message to the terminals: " + why);
            m_lastFailure = why;
        }
    };
    int pipeFds[2];
    // Close-on-exec keeps the write end out of the child; otherwise wall would hold its own input
    // open and never see its end.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        failed(std::string("pipe: ") + std::strerror(errno));
        return;
    }
    std::string error;
    // wall from PATH: /usr/bin on Debian (bsdutils), elsewhere on others.
    const pid_t pid = SpawnProcess({"wall"}, &error, pipeFds[0], true);
    ::close(pipeFds[0]);
    if (pid < 0) {
        ::close(pipeFds[1]);
        failed("cannot run wall: " + error);
        return;
    }
    // A short text fits the pipe's buffer: this write does not wait.
    const std::string line = text + "\n";
    const ssize_t written = ::write(pipeFds[1], line.data(), line.size());
    ::close(pipeFds[1]);
    if (written != static_cast<ssize_t>(line.size())) {
        failed("wall did not take the text");
        return;
    }
    m_running = pid;
    m_lastFailure.clear();
    m_log("message sent to the terminals: " + text);
}
