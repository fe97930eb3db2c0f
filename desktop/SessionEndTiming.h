#pragma once

#include <cstdint>

#include "status/NoticeListener.h"

// When the window asks its desktop session to end, so that the applications
// can save before the power-off: once per countdown, at the first countdown
// notice of kLeadSeconds or less, and only while the settings ask the
// applications' files to be saved. Late enough that mains coming back in the
// countdown's earlier part costs the user nothing; early enough that the
// applications have some seconds before the power-off, which does not wait.
// A countdown that is aborted (or no longer shown) before asks nothing, and
// the next countdown may ask again.
class SessionEndTiming {
public:
    static constexpr std::int32_t kLeadSeconds = 20;

    // True when the session end is to be asked for now.
    bool OnNoticeChange(const NoticeChange& change, bool autoSaveFiles);
    bool Asked() const { return m_asked; }

private:
    bool m_asked = false;
};

struct SessionEndReport;
// Tells the service what became of the window's request (SVC_SESSION_END);
// the service logs it, and the power-off does not wait for it.
void SendSessionEndReport(const SessionEndReport& report);

// A window without a session bus, where no session manager can be asked:
// when the session end is due, the service is told that none answered.
class SessionEndWithoutBus : public INoticeListener {
public:
    void OnNoticeChange(const NoticeChange& change, const NoticeState& state) override;

private:
    SessionEndTiming m_timing;
};
