#pragma once

#include <cstdint>
#include <string>

class NoticeState;

// One change that a notice made to the status window, as the window reports
// it: a connection line, an event line, a new countdown value, new figures of
// the UPS (the state holds them), a health alert that begins or ends, or a
// power-off that failed.
struct NoticeChange {
    enum class Kind {
        Connected,
        Disconnected,
        Event,
        Countdown,
        Figures,
        HealthBegan,
        HealthEnded,
        PowerOffFailed,
    };
    Kind kind = Kind::Event;
    // The event code for Event, the seconds left (or NO_COUNTDOWN) for
    // Countdown, the UpsWord bit for HealthBegan and HealthEnded, the seconds
    // until it is asked for again (0: not again) for PowerOffFailed, 0
    // otherwise.
    std::int32_t value = 0;
    // The text of the line written, without its date and time; empty for
    // Countdown; why it failed for PowerOffFailed (the window writes no line).
    std::string text;
};

// Told of every change after the window has taken all of its steps, so the
// state's flags are those the window now shows. A notice the window
// suppresses (a repeated begin event, a connection notice that changes
// nothing) reports nothing.
class INoticeListener {
public:
    virtual ~INoticeListener() = default;
    virtual void OnNoticeChange(const NoticeChange& change, const NoticeState& state) = 0;
};
