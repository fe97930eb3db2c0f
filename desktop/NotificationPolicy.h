#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
// notification of the condition that it ends.
enum class NotificationKey { AcFailure, BatteryLow, UpsLost, Connection, Shutdown };
inline constexpr std::size_t kNotificationKeyCount = 5;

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

// Which notice change gives which notification. A condition's begin is
// critical; its end is low and replaces the begin's notification, and comes
// only when the begin was notified (so the "connected" line of every start
// stays quiet). The shutdown warning shows the time left and keeps it up to
// date in place, at most once every kTimeLeftInterval, until the shutdown is
// aborted or the user closes the notification; a countdown that stops without
// an abort (NO_COUNTDOWN) withdraws it.
class NotificationPolicy {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kTimeLeftInterval{10};

    std::optional<NotificationRequest> OnChange(const NoticeChange& change, Clock::time_point now);
    // The user closed the key's notification: no more time-left updates for it.
    void OnClosedByUser(NotificationKey key);

private:
    std::optional<NotificationRequest> Begin(NotificationKey key, const std::string& text,
                                             std::string body);
    std::optional<NotificationRequest> End(NotificationKey key, const std::string& text);
    std::optional<NotificationRequest> TimeLeftUpdate(Clock::time_point now);
    std::optional<NotificationRequest> Withdraw(NotificationKey key);

    std::array<bool, kNotificationKeyCount> m_open{};
    std::optional<std::int32_t> m_secondsLeft;
    bool m_followTimeLeft = false;
    std::string m_warningText;
    std::string m_shownBody;
    Clock::time_point m_lastTimeLeft{};
};
