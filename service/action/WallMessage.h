#pragma once

#include <functional>
#include <string>

// A message to the terminal of every logged-in user, through wall(1): logind
// has no call that broadcasts at once (its SetWallMessage only sets the text
// of its own shutdown notices). wall reads the text from a pipe, so no text
// is ever taken for a file name or an option. The child is reaped by the
// daemon's loop.
class WallMessage {
public:
    explicit WallMessage(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
    void Send(const std::string& text);

private:
    std::function<void(const std::string&)> m_log;
    std::string m_lastFailure;  // a failure is logged once until wall works again
};
