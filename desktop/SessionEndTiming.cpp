/*
 * Turns the stream of notices into a single yes per countdown, on which a window without a session
 * bus reports at once that no session manager answered.
 */
#include "desktop/SessionEndTiming.h"

#include "link/ServiceCodes.h"
#include "link/ServiceLink.h"
#include "link/SessionEndReport.h"
#include "link/SettingsRecord.h"
#include "status/NoticeState.h"

bool SessionEndTiming::OnNoticeChange(const NoticeChange& change, bool autoSaveFiles) {
    if (change.kind == NoticeChange::Kind::Event && change.value == EVT_SHUTDOWN_ABORTED) {
        m_asked = false;
        return false;
    }
    if (change.kind != NoticeChange::Kind::Countdown) {
        return false;
    }
    if (change.value == NO_COUNTDOWN) {
        m_asked = false;
        return false;
    }
    // With a lead of 20, notices of 21, 20 and 19 give false, true and false. While saving is off
    // m_asked stays unset, so switching it on mid-countdown still asks at the next notice.
    if (m_asked || !autoSaveFiles || change.value < 0 || change.value > kLeadSeconds) {
        return false;
    }
    m_asked = true;
    return true;
}

void SendSessionEndReport(const SessionEndReport& report) {
    SendServiceRequest(EncodeSessionEndReport(report));
}

void SessionEndWithoutBus::OnNoticeChange(const NoticeChange& change, const NoticeState&) {
    if (m_timing.OnNoticeChange(change, TheSettingsRecord().autoSaveFiles() != 0)) {
        SendSessionEndReport({SessionEndOutcome::NoSessionManager, SessionManagerKind::None});
    }
}
