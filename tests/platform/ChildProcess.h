#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace pwtest {

// Runs work in a forked child and returns its result as the exit status
// (-1 when the child did not exit normally).
inline int RunInChild(const std::function<int()>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(work());
    }
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A forked child that does its work, reports the result and then lives on
// until it is killed, so that what it holds stays held meanwhile.
class LingeringChild {
public:
    explicit LingeringChild(const std::function<bool()>& work) {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const char result = work() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t written = write(fds[1], &result, 1);
            for (;;) {
                pause();
            }
        }
        close(fds[1]);
        char result = 'n';
        if (m_pid > 0 && read(fds[0], &result, 1) == 1) {
            m_ok = result == 'y';
        }
        close(fds[0]);
    }
    ~LingeringChild() { Kill(); }
    LingeringChild(const LingeringChild&) = delete;
    LingeringChild& operator=(const LingeringChild&) = delete;

    // Whether the work succeeded in the child.
    bool ok() const { return m_ok; }

    // Ends the child the hard way, as a crash would, and waits for it.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_ok = false;
};

}  // namespace pwtest
