#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/source/UpsFigures.h"
#include "status/NoticeListener.h"

// Who the desktop is told the notifications come from: the program's name,
// its icon and the name of its desktop file, by which the desktop groups
// them and lets the user mute them.
inline constexpr const char* kNotificationAppName = "Pylonwatch";
inline constexpr const char* kNotificationIcon = "org.pylonwatch.Pylonwatch";
inline constexpr const char* kDesktopEntry = "org.pylonwatch.Pylonwatch";
// The one action offered: bring the status window back.
inline constexpr const char* kShowActionKey = "show";
inline constexpr const char* kShowActionLabel = "Show";

// The conditions a notification can be about; an end replaces the
// notification of the condition that it ends. The health alerts' ends only
// withdraw theirs.
enum class NotificationKey {
    AcFailure,
    BatteryLow,
    UpsLost,
    Connection,
    Shutdown,
    ReplaceBattery,
    Overload,
    Bypass,
    OutputOff,
    PowerOffFailed,
};
inline constexpr std::size_t kNotificationKeyCount = 10;

// The notification of a power-off that failed.
inline constexpr const char* kPowerOffFailedSummary = "The power-off failed";

// The urgency hint's byte values.
enum class Urgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

// A notification to show: about which condition, whether it takes the place
// of that condition's last one, and what it says; or, with close, the
// condition's last notification to withdraw.
struct NotificationRequest {
    NotificationKey key = NotificationKey::AcFailure;
    bool replace = false;
    Urgency urgency = Urgency::Critical;
    std::string summary;
    std::string body;
    bool close = false;
    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// The seconds left before the shutdown as the status window shows them: set
// by each countdown notice (none for NO_COUNTDOWN), gone with the events
// that hide the countdown text.
void FollowTimeLeft(std::optional<std::int32_t>& secondsLeft, const NoticeChange& change);

// "The computer powers off at 15:32 (in 1 min)": the clock time of now plus
// the seconds left, and the time left in whole minutes (rounded), or in
// seconds under a minute.
std::string PowerOffBody(std::int32_t secondsLeft, std::time_t now);

// "Shutdown failed: logind refused: Access denied. It is asked for again every
// 30 s while the UPS is critical: shut this computer down now."
std::string PowerOffFailedBody(const std::string& why, std::int32_t retrySec);

// Which notice change gives which notification. A condition's begin is
// critical; its end is low and replaces the begin's notification, and comes
// only when the begin was notified (so the "connected" line of every start
// stays quiet). AC failure and battery low say the charge and runtime in
// their body, kept up to date in place as the figures change (the first
// change at once: the figures of a reading may come just after its change;
// then at most once every kTimeLeftInterval, also at a countdown's tick),
// until the condition ends or the user closes it. The shutdown warning says when the computer powers off and
// keeps it up to date in place, at most once every kTimeLeftInterval, until
// the shutdown is aborted or the user closes the notification; a countdown
// that stops without an abort (NO_COUNTDOWN), reaches zero, or ends with the
// condition that started it withdraws it. A health alert's begin is a
// notification (overload and output off critical, the others normal), its
// end withdraws it. A power-off that failed is critical, each failure taking
// the last one's place, until mains return; it withdraws the warning.
class NotificationPolicy {
public:
    using Clock = std::chrono::steady_clock;
    using WallClock = std::function<std::time_t()>;
    static constexpr std::chrono::seconds kTimeLeftInterval{10};

    // wallClock: the clock the power-off time is told by (the system's when empty).
    explicit NotificationPolicy(WallClock wallClock = {});

    // The requests a change gives, in the order to send them.
    std::vector<NotificationRequest> OnChange(const NoticeChange& change, Clock::time_point now);
    // What the UPS says now, for the bodies.
    void SetFigures(const UpsFigures& figures) { m_figures = figures; }
    // The user closed the key's notification: no more time-left updates for it.
    void OnClosedByUser(NotificationKey key);

private:
    std::optional<NotificationRequest> Begin(NotificationKey key, const std::string& text,
                                             std::string body);
    std::optional<NotificationRequest> End(NotificationKey key, const std::string& text);
    std::optional<NotificationRequest> TimeLeftUpdate(Clock::time_point now);
    std::optional<NotificationRequest> Withdraw(NotificationKey key);
    std::optional<NotificationRequest> OnEvent(const NoticeChange& change, Clock::time_point now);
    std::optional<NotificationRequest> BatteryBegin(NotificationKey key, const std::string& text,
                                                    Clock::time_point now);
    std::optional<NotificationRequest> BatteryUpdate(NotificationKey key, Clock::time_point now);

    // An outage's notification whose body follows the figures.
    struct Followed {
        bool following = false;
        bool updated = false;  // the first update goes at once
        std::string summary;
        std::string body;
        Clock::time_point last{};
    };
    Followed m_acFailure;
    Followed m_batteryLow;
    Followed& FollowedOf(NotificationKey key) {
        return key == NotificationKey::AcFailure ? m_acFailure : m_batteryLow;
    }
    std::string ShutdownBody() const;

    WallClock m_wallClock;
    UpsFigures m_figures;
    std::array<bool, kNotificationKeyCount> m_open{};
    std::optional<std::int32_t> m_secondsLeft;
    bool m_followTimeLeft = false;
    std::string m_warningText;
    std::string m_shownBody;
    Clock::time_point m_lastTimeLeft{};
};
