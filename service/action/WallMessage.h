#pragma once

#include <sys/types.h>

#include <deque>
#include <functional>
#include <string>

// A message to the terminal of every logged-in user, through wall(1): logind
// has no call that broadcasts at once (its SetWallMessage only sets the text
// of its own shutdown notices). wall reads the text from a pipe, so no text
// is ever taken for a file name or an option. One wall runs at a time, so a
// warning and its abort reach the terminals in their order; the daemon's loop
// reaps the child and says so through Exited.
class WallMessage {
public:
    // Texts waiting for the running wall; beyond this the oldest goes.
    static constexpr std::size_t kQueueLimit = 8;

    explicit WallMessage(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
    void Send(const std::string& text);
    // A child ended; true when it was the running wall.
    bool Exited(pid_t pid);

private:
    void Start(const std::string& text);

    std::function<void(const std::string&)> m_log;
    std::string m_lastFailure;  // a failure is logged once until wall works again
    pid_t m_running = -1;
    std::deque<std::string> m_queue;
};
