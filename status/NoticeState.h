#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "link/UpsNotices.h"
#include "service/source/UpsFigures.h"
#include "status/NoticeListener.h"
#include "status/StatusView.h"

class ServiceDatagram;

// Event line parts: "%02d/%d/%d " of the two-digit year (year modulo 100),
// month and day, and "%H:%M:%S ", both from the local clock.
std::string DatePart(const std::tm& local);
std::string TimePart(const std::tm& local);

// The clock the event lines are stamped with; tests set their own.
using LineClock = std::function<std::time_t()>;

// Event codes of SVC_EVENT notices.
enum EventCode : std::int32_t {
    EVT_AC_FAILURE = 1,
    EVT_BATTERY_LOW = 2,
    EVT_AC_NORMAL = 3,
    EVT_BATTERY_NORMAL = 4,
    EVT_SHUTDOWN_WARNING = 5,
    EVT_SHUTDOWN_ABORTED = 6,
    EVT_UPS_LOST = 7,
    EVT_UPS_RECOVERED = 8,
};

// "HH:MM:SS" of a countdown: hours within the day, minutes, seconds, two
// digits each. A negative time (other than NO_COUNTDOWN, which is never shown)
// reads "00:00:00".
std::string CountdownText(std::int32_t seconds);

// The state of the status window as the service's notices leave it, and the
// exact steps each notice takes on the view. No window, no Qt: the window
// implements IStatusView and the painting reads the flags.
class NoticeState {
public:
    NoticeState(IStatusView& view, bool lowColour, bool largeFonts, LineClock clock = {});

    // What a datagram asks of the window beyond the view calls.
    enum class Action { None, CloseMonitor, EventLogReply };
    // Handles one datagram of a drain. datePart and hostText are formatted
    // once when the drain starts.
    Action Dispatch(const ServiceDatagram& datagram, const std::string& datePart,
                    const std::string& hostText);

    void OnConnectionNotice(std::int32_t state, const std::string& datePart,
                            const std::string& hostText);
    void OnCountdownNotice(std::int32_t seconds);
    // The notice bytes from offset 8; reads only the event code (0 when the
    // bytes are fewer than 4).
    void OnEventNotice(std::span<const std::uint8_t> payload);
    // The figures and identity notices, whole datagrams: the figures labels
    // follow, and a health word that begins or ends writes its line. A
    // damaged notice changes nothing.
    void OnFiguresNotice(std::span<const std::uint8_t> datagram);
    void OnIdentityNotice(std::span<const std::uint8_t> datagram);
    void OnPowerOffFailedNotice(std::span<const std::uint8_t> datagram);

    // What the UPS said last (nothing given before the first notice; a
    // service that sends none leaves it so), and whether it said anything.
    const UpsFigures& Figures() const { return m_figures; }
    const UpsIdentity& Identity() const { return m_identity; }
    bool FiguresKnown() const { return m_bFiguresKnown; }
    // The figures are current: connected, and the UPS not lost.
    bool FiguresLive() const { return m_bConnected && !m_bUpsLost; }

    // After notices were lost: the conditions shown go back to none (AC and
    // battery normal, the UPS not lost, no countdown) without a line, and the
    // last event is forgotten, so the service's answer to SVC_MONITOR_OPEN,
    // which holds everything in force, leaves exactly that. The connection
    // stays: the answer always says it.
    void Resynchronise();

    // Told of every line and countdown the notices produce; none by default.
    void SetListener(INoticeListener* listener) { m_listener = listener; }

    // "date part" + "time part" of now.
    std::string LineStamp() const;
    std::string DatePartNow() const;

    bool m_bConnected = true;
    bool g_bFirstConnectionNotice = true;  // one status window per process
    bool m_bUpsLost = false;
    bool m_bCountdownShown = false;
    bool m_bAcFailure = false;
    bool m_bBatteryLow = false;
    int g_nLastEventBit = 0;  // one status window per process

    const bool m_bLowColour;
    const bool m_bLargeFonts;

private:
    std::tm Now() const;
    // The end of a countdown by an event: the text hidden, the shown flag
    // cleared if asked, the lamp hidden, and in low colour the window
    // repainted, in that order.
    void HideCountdown(bool clearShownFlag);

    void Report(NoticeChange::Kind kind, std::int32_t value, std::string text);
    void ShowFigures();

    UpsFigures m_figures;
    UpsIdentity m_identity;
    bool m_bFiguresKnown = false;

    IStatusView& m_view;
    LineClock m_clock;
    // The last line stamp and the second it was made for.
    mutable std::time_t m_stampSecond = 0;
    mutable std::string m_stamp;
    INoticeListener* m_listener = nullptr;
};
