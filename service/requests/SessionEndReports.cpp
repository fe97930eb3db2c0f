#include "service/requests/SessionEndReports.h"

std::optional<std::string> SessionEndReports::Take(const SessionEndReport& report, uid_t uid,
                                                   bool countdownActive) {
    if (!countdownActive || !m_reported.insert(uid).second) {
        return std::nullopt;
    }
    if (report.outcome == SessionEndOutcome::Asked) {
        m_asked.insert(uid);
    }
    return SessionEndLogText(report, UserNameOf(uid));
}

void SessionEndReports::CountdownEnded() {
    m_reported.clear();
    m_asked.clear();
}

std::string SessionEndLogText(const SessionEndReport& report, const std::string& user) {
    const std::string manager = SessionManagerName(report.manager);
    switch (report.outcome) {
        case SessionEndOutcome::Asked:
            return "Asked the desktop session of " + user + " (" + manager +
                   ") to end, so that its applications can save";
        case SessionEndOutcome::Refused:
            return "The session manager of " + user + " (" + manager +
                   ") refused to end the session; its applications were not asked to save";
        case SessionEndOutcome::NoSessionManager:
            break;
    }
    return "No session manager answered in the desktop session of " + user +
           "; its applications were not asked to save";
}

