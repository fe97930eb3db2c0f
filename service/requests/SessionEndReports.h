#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

#include "link/ServiceAccount.h"
#include "link/SessionEndReport.h"

// The windows' reports of their session ends (SVC_SESSION_END), turned into
// event log lines. A report counts only while a countdown runs, and once per
// account and countdown: whatever a window (or anything else of that
// account) sends beyond that adds nothing to the log.
class SessionEndReports {
public:
    // The line to log, or nothing when the report is not to count.
    std::optional<std::string> Take(const SessionEndReport& report, uid_t uid,
                                    bool countdownActive);
    // The accounts whose session manager was asked in this countdown.
    const std::set<uid_t>& Asked() const { return m_asked; }
    // The countdown ended, at zero or before.
    void CountdownEnded();

private:
    std::set<uid_t> m_reported;
    std::set<uid_t> m_asked;
};

// The event log line of a report; user names the account ("alice", or its
// number).
std::string SessionEndLogText(const SessionEndReport& report, const std::string& user);
