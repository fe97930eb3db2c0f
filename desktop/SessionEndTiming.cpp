#include "desktop/SessionEndTiming.h"

#include "link/ServiceCodes.h"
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
    if (m_asked || !autoSaveFiles || change.value < 0 || change.value > kLeadSeconds) {
        return false;
    }
    m_asked = true;
    return true;
}
