/*
 * Turns the service's notices into the state of the status window. Dispatch picks a handler by the
 * datagram's code; the handler changes the flags or figures, makes the matching calls on the view,
 * and passes what happened to the listener through Report. Event handling depends on the notice
 * before it through g_nLastEventBit, and figures are compared with the previous ones, so notices
 * have to be handled in the order they came. After a loss Resynchronise clears the conditions
 * first, so that the service's full answer can build them up again.
 */
#include "status/NoticeState.h"

#include <cstdio>
#include <utility>

#include "link/OwnCodes.h"
#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "res/StringTable.h"
#include "status/FiguresText.h"

// Connection notice, service to monitor:
//   0-3  code (4)      4-11 unused      12-15 state, int32 little-endian (1 = connected)
// Event notice:
//   0-3  code (5)      4-7  unused      8-11  event code, int32 little-endian
// Countdown notice:
//   0-3  code (7)      4-7  unused      8-11  seconds left, int32 little-endian, signed
namespace {

// Both offsets count from the start of the datagram, code included. The event handler gets the
// payload instead, which begins at offset 8, and so reads its code at index 0.
constexpr std::size_t kConnectionStateOffset = 12;
constexpr std::size_t kCountdownSecondsOffset = 8;
constexpr std::int32_t kStateConnected = 1;

// The bit an event leaves in g_nLastEventBit: non-zero only for the events
// that begin a condition, so only those are suppressed when repeated.
int EventBit(std::int32_t eventCode) {
    switch (eventCode) {
        case EVT_AC_FAILURE:
            return 1;
        case EVT_BATTERY_LOW:
            return 2;
        case EVT_SHUTDOWN_WARNING:
            return 4;
        case EVT_UPS_LOST:
            return 8;
        // Events that end a condition, and unknown codes, give 0. Stored as the last bit, 0 lets
        // the next beginning event act, even the same one as before.
        default:
            return 0;
    }
}

}  // namespace

// The second modulo keeps the year within 0 to 99 even if tm_year + 1900 is negative, as a C++
// remainder takes the sign of the dividend. tm_year 109, tm_mon 0 and tm_mday 5 give "09/1/5 ":
// month and day are not padded, and the blank at the end parts the date from the time.
std::string DatePart(const std::tm& local) {
    // Two-digit year, so the line stays right past 2009 (and before 2000).
    const int year = ((local.tm_year + 1900) % 100 + 100) % 100;
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%d/%d ", year, local.tm_mon + 1, local.tm_mday);
    return text;
}

std::string TimePart(const std::tm& local) {
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%H:%M:%S ", &local);
    // strftime returns the length without the terminator, or 0 with the buffer's content undefined
    // if the text does not fit. Building from n gives an empty string in that case.
    return std::string(text, n);
}

std::string CountdownText(std::int32_t seconds) {
    // The service sends no negative time but -10000, which never reaches
    // here; any other negative value reads as nothing left.
    if (seconds < 0) {
        seconds = 0;
    }
    // Whole days fall away: 90061 seconds are 25 hours, 1 minute and 1 second, and read
    // "01:01:01".
    const int hours = (seconds / 3600) % 24;
    const int minutes = (seconds / 60) % 60;
    const int secs = seconds % 60;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, secs);
    return text;
}

// The view is held by reference and not owned, so it has to outlive this object.
NoticeState::NoticeState(IStatusView& view, bool lowColour, bool largeFonts, LineClock clock)
    : m_bLowColour(lowColour), m_bLargeFonts(largeFonts), m_view(view), m_clock(std::move(clock)) {
    // The clock parameter defaults to an empty function, and calling one throws
    // std::bad_function_call, so the system time takes its place.
    if (!m_clock) {
        m_clock = [] { return std::time(nullptr); };
    }
}

std::tm NoticeState::Now() const {
    const std::time_t now = m_clock();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string NoticeState::LineStamp() const {
    // A burst of lines falls within one second: its stamp is formatted once.
    const std::time_t now = m_clock();
    // The empty check covers the first call: m_stampSecond starts at 0, which a clock set by a
    // test may return as well. Comparing for inequality also renews the stamp when the clock is
    // set back.
    if (now != m_stampSecond || m_stamp.empty()) {
        std::tm local{};
        localtime_r(&now, &local);
        m_stamp = DatePart(local) + TimePart(local);
        m_stampSecond = now;
    }
    return m_stamp;
}

std::string NoticeState::DatePartNow() const {
    return DatePart(Now());
}

NoticeState::Action NoticeState::Dispatch(const ServiceDatagram& datagram,
                                          const std::string& datePart,
                                          const std::string& hostText) {
    switch (datagram.code()) {
        case SVC_CONNECTION:
            OnConnectionNotice(datagram.ReadInt32(kConnectionStateOffset), datePart, hostText);
            return Action::None;
        case SVC_EVENT:
            OnEventNotice(datagram.payload());
            return Action::None;
        case SVC_COUNTDOWN:
            OnCountdownNotice(datagram.ReadInt32(kCountdownSecondsOffset));
            return Action::None;
        // This code and the event log reply touch neither flags nor view and report nothing; the
        // caller has to act on the returned value.
        case SVC_CLOSE_MONITOR:
            return Action::CloseMonitor;
        case SVC_GET_EVENT_LOG:
            return Action::EventLogReply;
        case SVC_UPS_FIGURES:
            OnFiguresNotice(datagram.bytes());
            return Action::None;
        case SVC_UPS_IDENTITY:
            OnIdentityNotice(datagram.bytes());
            return Action::None;
        case SVC_POWER_OFF_FAILED:
            OnPowerOffFailedNotice(datagram.bytes());
            return Action::None;
        default:
            // Late settings replies and unknown codes are dropped.
            return Action::None;
    }
}

// The listener gets this object too and may read its flags, so handlers call Report after changing
// the conditions it tells of. The listener is not owned: it has to outlive its use here or be
// taken off with SetListener(nullptr).
void NoticeState::Report(NoticeChange::Kind kind, std::int32_t value, std::string text) {
    if (m_listener != nullptr) {
        m_listener->OnNoticeChange({kind, value, std::move(text)}, *this);
    }
}

void NoticeState::OnConnectionNotice(std::int32_t state, const std::string& datePart,
                                     const std::string& hostText) {
    // The date part comes from the start of the drain; the time is taken per line.
    // The text of a line (what the desktop is told) and the whole line.
    const auto text = [&](int textId) { return hostText + " " + ResString(textId); };
    const auto line = [&](int textId) { return datePart + TimePart(Now()) + text(textId); };

    if (state == kStateConnected) {
        // Only changes make a line, but the very first notice always does,
        // although the window starts in the connected state.
        if (!m_bConnected || g_bFirstConnectionNotice) {
            m_view.AppendLine(line(IDS_CONNECTED));
            m_view.Invalidate(IDC_LBL_HOST);
            // While the UPS is lost, a new connection leaves the AC and battery controls hidden;
            // EVT_UPS_RECOVERED or Resynchronise brings them back.
            if (m_bUpsLost) {
                m_view.SetLampImage(IDC_LAMP_CONNECTION, LAMP_UPS_LOST);
            } else {
                m_view.ShowControl(IDC_LAMP_AC, true);
                m_view.ShowControl(IDC_LAMP_BATTERY, true);
                m_view.ShowControl(IDC_LBL_AC, true);
                m_view.ShowControl(IDC_LBL_BATTERY, true);
                m_view.SetLamp(IDC_LAMP_CONNECTION, LAMP_CONNECTED);
                if (m_bLowColour) {
                    m_view.Invalidate(IDC_WINDOW);
                }
            }
            m_bConnected = true;
            Report(NoticeChange::Kind::Connected, 0, text(IDS_CONNECTED));
        }
    } else if (m_bConnected) {
        // Any state but 1 counts as disconnected, and only the change from connected gets here, so
        // a repeat writes no second line.
        m_view.AppendLine(line(IDS_DISCONNECTED));
        m_view.ShowControl(IDC_LAMP_AC, false);
        m_view.ShowControl(IDC_LAMP_BATTERY, false);
        m_view.ShowControl(IDC_LBL_AC, false);
        m_view.ShowControl(IDC_LBL_BATTERY, false);
        // The countdown does not come back with the connection; it takes a new countdown notice.
        // The AC and battery labels do, with the text they had, because their conditions are not
        // reset here.
        m_view.ShowControl(IDC_LAMP_COUNTDOWN, false);
        m_bCountdownShown = false;
        m_view.ShowControl(IDC_LBL_COUNTDOWN, false);
        m_view.Invalidate(IDC_LBL_HOST);
        m_view.SetLamp(IDC_LAMP_CONNECTION, LAMP_DISCONNECTED);
        if (m_bLowColour) {
            m_view.Invalidate(IDC_WINDOW);
        }
        m_bConnected = false;
        Report(NoticeChange::Kind::Disconnected, 0, text(IDS_DISCONNECTED));
    }
    // The first notice clears this whatever its state. It happens after the report, so a listener
    // told of the first notice still finds the flag set.
    g_bFirstConnectionNotice = false;
}

void NoticeState::OnCountdownNotice(std::int32_t seconds) {
    // NO_COUNTDOWN hides only the digits; the lamp is shown and the flag set below in either case.
    if (seconds == NO_COUNTDOWN) {
        m_view.ShowControl(IDC_LBL_COUNTDOWN, false);
    } else {
        m_view.ShowControl(IDC_LBL_COUNTDOWN, true);
        m_view.SetControlText(IDC_LBL_COUNTDOWN, CountdownText(seconds));
    }
    m_view.ShowControl(IDC_LAMP_COUNTDOWN, true);
    m_bCountdownShown = true;
    // The listener gets the seconds as they came: for -5 the label reads "00:00:00" but the
    // reported value is -5.
    Report(NoticeChange::Kind::Countdown, seconds, {});
}

void NoticeState::HideCountdown(bool clearShownFlag) {
    m_view.ShowControl(IDC_LBL_COUNTDOWN, false);
    // The flag changes before the window is invalidated, so the repaint this causes in low colour
    // already sees the new value.
    if (clearShownFlag) {
        m_bCountdownShown = false;
    }
    m_view.ShowControl(IDC_LAMP_COUNTDOWN, false);
    if (m_bLowColour) {
        m_view.Invalidate(IDC_WINDOW);
    }
}

void NoticeState::Resynchronise() {
    // Kept because m_bUpsLost is cleared just below, while the hidden controls and the connection
    // lamp need putting back only if the UPS was lost.
    const bool upsWasLost = m_bUpsLost;
    m_bAcFailure = false;
    m_bBatteryLow = false;
    m_bUpsLost = false;
    // Without this an AC failure handled before the loss would leave bit 1, and the same event in
    // the service's answer would be suppressed although m_bAcFailure is now false.
    g_nLastEventBit = 0;
    m_view.SetControlText(IDC_LBL_AC, ResString(IDS_AC_NORMAL));
    m_view.SetControlText(IDC_LBL_BATTERY, ResString(IDS_BATTERY_NORMAL));
    if (upsWasLost) {
        m_view.SetLampImage(IDC_LAMP_CONNECTION, m_bConnected ? LAMP_CONNECTED : LAMP_DISCONNECTED);
        m_view.SetLampImage(IDC_LAMP_AC, LAMP_AC_NORMAL);
        m_view.SetLampImage(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
        // Without a connection these controls stay hidden, as the disconnected notice leaves them.
        for (int id : {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LBL_AC, IDC_LBL_BATTERY}) {
            m_view.ShowControl(id, m_bConnected);
        }
    }
    m_view.SetLamp(IDC_LAMP_AC, LAMP_AC_NORMAL);
    m_view.SetLamp(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
    HideCountdown(true);
    // OnCountdownNotice can report this same kind and value; a listener can tell the two apart by
    // m_bCountdownShown, which is false here and true there.
    Report(NoticeChange::Kind::Countdown, NO_COUNTDOWN, {});
}

void NoticeState::OnEventNotice(std::span<const std::uint8_t> payload) {
    // A notice too short to hold the event code carries no event.
    const std::int32_t eventCode = payload.size() >= 4 ? ReadInt32LE(payload.data()) : 0;
    const int bit = EventBit(eventCode);
    // Stays 0 if no line is written. The two switches below act on different events, so one notice
    // writes at most one line.
    int lineTextId = 0;
    const auto line = [&](int textId) {
        m_view.AppendLine(LineStamp() + ResString(textId));
        lineTextId = textId;
    };

    switch (eventCode) {
        // Events that end a condition always act.
        case EVT_AC_NORMAL:
            m_bAcFailure = false;
            m_view.SetControlText(IDC_LBL_AC, ResString(IDS_AC_NORMAL));
            m_view.SetLamp(IDC_LAMP_AC, LAMP_AC_NORMAL);
            line(IDS_AC_NORMAL);
            HideCountdown(true);
            break;
        case EVT_BATTERY_NORMAL:
            m_bBatteryLow = false;
            m_view.SetControlText(IDC_LBL_BATTERY, ResString(IDS_BATTERY_NORMAL));
            m_view.SetLamp(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
            line(IDS_BATTERY_NORMAL);
            // The lamp goes, the flag stays: low-colour painting still draws it.
            HideCountdown(false);
            break;
        case EVT_SHUTDOWN_ABORTED:
            line(IDS_SHUTDOWN_ABORTED);
            HideCountdown(true);
            break;
        // Recovery takes AC and battery as normal again. A failure still in force needs an event
        // of its own, which will act because recovery leaves the last bit at 0.
        case EVT_UPS_RECOVERED:
            m_bUpsLost = false;
            line(IDS_UPS_RECOVERED);
            m_view.SetLampImage(IDC_LAMP_AC, LAMP_AC_NORMAL);
            m_view.SetLampImage(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
            m_view.SetLampImage(IDC_LAMP_CONNECTION, LAMP_CONNECTED);
            m_view.ShowControl(IDC_LAMP_AC, true);
            m_view.ShowControl(IDC_LAMP_BATTERY, true);
            m_view.ShowControl(IDC_LBL_AC, true);
            m_view.ShowControl(IDC_LBL_BATTERY, true);
            m_view.SetControlText(IDC_LBL_AC, ResString(IDS_AC_NORMAL));
            m_bAcFailure = false;
            m_bBatteryLow = false;
            m_view.SetControlText(IDC_LBL_BATTERY, ResString(IDS_BATTERY_NORMAL));
            break;
        default:
            break;
    }

    // Events that begin a condition act unless the previous notice was the
    // same event.
    if (bit != 0 && bit != g_nLastEventBit) {
        // AC failure twice in a row acts once. AC failure, battery low, AC failure acts three
        // times, as the bits 1, 2, 1 differ from their predecessors.
        switch (eventCode) {
            case EVT_UPS_LOST:
                // m_bConnected stays as it is, since the service can still be reached; FiguresLive
                // turns false through this flag alone.
                m_bUpsLost = true;
                line(IDS_UPS_LOST);
                m_view.SetLampImage(IDC_LAMP_CONNECTION, LAMP_UPS_LOST);
                m_view.ShowControl(IDC_LAMP_AC, false);
                m_view.ShowControl(IDC_LAMP_BATTERY, false);
                m_view.ShowControl(IDC_LBL_AC, false);
                m_view.ShowControl(IDC_LBL_BATTERY, false);
                m_view.ShowControl(IDC_LAMP_COUNTDOWN, false);
                m_view.ShowControl(IDC_LBL_COUNTDOWN, false);
                m_bCountdownShown = false;
                break;
            case EVT_BATTERY_LOW:
                m_bBatteryLow = true;
                m_view.SetControlText(IDC_LBL_BATTERY, ResString(IDS_BATTERY_LOW));
                line(IDS_BATTERY_LOW);
                m_view.SetLamp(IDC_LAMP_BATTERY, LAMP_BATTERY_LOW);
                break;
            case EVT_AC_FAILURE:
                m_view.SetControlText(IDC_LBL_AC, ResString(IDS_AC_FAILURE));
                m_bAcFailure = true;
                line(IDS_AC_FAILURE);
                m_view.SetLamp(IDC_LAMP_AC, LAMP_AC_FAILURE);
                m_view.Invalidate(IDC_LAMP_AC);
                m_view.Invalidate(IDC_LBL_AC);
                break;
            case EVT_SHUTDOWN_WARNING:
                m_view.SetLampImage(IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL);
                line(IDS_SHUTDOWN_WARNING);
                break;
            default:
                break;
        }
    }

    // Every notice, suppressed or unknown ones included, becomes "the previous one".
    g_nLastEventBit = bit;
    // Suppressed repeats and unknown codes wrote no line, so the listener hears nothing of them.
    // The reported text carries no time stamp.
    if (lineTextId != 0) {
        Report(NoticeChange::Kind::Event, eventCode, ResString(lineTextId));
    }
}

void NoticeState::ShowFigures() {
    for (int id : kFiguresControls) {
        m_view.SetControlText(id, FiguresControlText(id, m_figures));
    }
}

void NoticeState::OnFiguresNotice(std::span<const std::uint8_t> datagram) {
    // Decoding into a copy leaves m_figures whole if the notice is damaged. Starting from the
    // current figures keeps whatever the decoder does not set.
    UpsFigures figures = m_figures;
    if (DecodeFiguresNotice(datagram, figures) != UpsNoticeError::None) {
        return;
    }
    // Taken before the new figures move in; the loop below needs both sets to find the words that
    // changed.
    const UpsFigures before = m_figures;
    m_figures = std::move(figures);
    m_bFiguresKnown = true;
    ShowFigures();
    Report(NoticeChange::Kind::Figures, 0, {});
    // A health word in force when the window opens is a line as well: the
    // service's answer to SVC_MONITOR_OPEN says what holds. Figures that are
    // not current (no connection, the UPS lost) say nothing of its health.
    if (!FiguresLive()) {
        return;
    }
    // One notice can write several lines, in the order of kHealthWords. A word that holds in both
    // sets, or in neither, is skipped, so repeated figures do not repeat their lines.
    for (UpsWord word : kHealthWords) {
        const bool was = before.Has(word);
        const bool is = m_figures.Has(word);
        if (was == is) {
            continue;
        }
        const std::string text =
            is ? HealthBeginText(word, m_figures) : HealthEndText(word, m_figures);
        m_view.AppendLine(LineStamp() + text);
        Report(is ? NoticeChange::Kind::HealthBegan : NoticeChange::Kind::HealthEnded,
               static_cast<std::int32_t>(word), text);
    }
}

void NoticeState::OnIdentityNotice(std::span<const std::uint8_t> datagram) {
    UpsIdentity identity;
    if (DecodeIdentityNotice(datagram, identity) != UpsNoticeError::None) {
        return;
    }
    m_identity = std::move(identity);
    // The labels are filled from m_figures alone, so the identity is copied there. The health
    // words are untouched, and no line can come of it.
    m_figures.name = m_identity.name;
    m_figures.manufacturer = m_identity.manufacturer;
    m_figures.model = m_identity.model;
    m_bFiguresKnown = true;
    ShowFigures();
    Report(NoticeChange::Kind::Figures, 0, {});
}

// Changes neither flags nor view: without a listener the notice has no effect.
void NoticeState::OnPowerOffFailedNotice(std::span<const std::uint8_t> datagram) {
    PowerOffFailure failure;
    if (DecodePowerOffFailedNotice(datagram, failure) != UpsNoticeError::None) {
        return;
    }
    // The desktop tells the user; the window's lines stay the events'.
    Report(NoticeChange::Kind::PowerOffFailed, failure.retrySec, std::move(failure.why));
}
