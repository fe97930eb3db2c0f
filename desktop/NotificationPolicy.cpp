/*
 * Decides which notice changes become desktop notifications, and remembers which conditions are
 * open and what the shutdown notification last said. OnChange first updates the time left, then
 * lets Begin, End, Withdraw or TimeLeftUpdate build a request or return nothing. Sending is left
 * to the caller, which also supplies the time and reports a dismissal through OnClosedByUser.
 */
#include "desktop/NotificationPolicy.h"

#include "link/ServiceCodes.h"
#include "status/NoticeState.h"

namespace {

std::size_t Index(NotificationKey key) { return static_cast<std::size_t>(key); }

std::string TimeLeftBody(const std::optional<std::int32_t>& secondsLeft) {
    // An unknown time gives an empty body, while a known zero still gets its line.
    return secondsLeft ? "Time left: " + CountdownText(*secondsLeft) : std::string();
}

}  // namespace

void FollowTimeLeft(std::optional<std::int32_t>& secondsLeft, const NoticeChange& change) {
    switch (change.kind) {
        case NoticeChange::Kind::Countdown:
            secondsLeft = change.value == NO_COUNTDOWN ? std::nullopt
                                                       : std::optional<std::int32_t>(change.value);
            break;
        case NoticeChange::Kind::Disconnected:
            secondsLeft.reset();
            break;
        case NoticeChange::Kind::Event:
            // Other events keep the time. A shutdown warning is one of them, so a countdown that
            // came before it can appear in its body at once.
            switch (change.value) {
                case EVT_AC_NORMAL:
                case EVT_BATTERY_NORMAL:
                case EVT_SHUTDOWN_ABORTED:
                case EVT_UPS_LOST:
                    secondsLeft.reset();
                    break;
                default:
                    break;
            }
            break;
        case NoticeChange::Kind::Connected:
            break;
    }
}

std::optional<NotificationRequest> NotificationPolicy::OnChange(const NoticeChange& change,
                                                                Clock::time_point now) {
    // Has to run before the switch, because the warning's body and TimeLeftUpdate both read the
    // value that this change may have set.
    FollowTimeLeft(m_secondsLeft, change);
    switch (change.kind) {
        case NoticeChange::Kind::Connected:
            return End(NotificationKey::Connection, change.text);
        case NoticeChange::Kind::Disconnected:
            return Begin(NotificationKey::Connection, change.text, {});
        case NoticeChange::Kind::Countdown:
            if (change.value == NO_COUNTDOWN) {
                return Withdraw(NotificationKey::Shutdown);
            }
            return TimeLeftUpdate(now);
        case NoticeChange::Kind::Event:
            break;
    }
    // Only events get this far; the other kinds have returned above.
    switch (change.value) {
        case EVT_AC_FAILURE:
            return Begin(NotificationKey::AcFailure, change.text, {});
        case EVT_BATTERY_LOW:
            return Begin(NotificationKey::BatteryLow, change.text, {});
        case EVT_UPS_LOST:
            return Begin(NotificationKey::UpsLost, change.text, {});
        case EVT_SHUTDOWN_WARNING:
            // Records the body and the time as if an update had just been sent. With a warning at
            // second 0, a countdown at second 4 is held back, and one at second 10 goes out if its
            // text differs.
            m_followTimeLeft = true;
            m_warningText = change.text;
            m_shownBody = TimeLeftBody(m_secondsLeft);
            m_lastTimeLeft = now;
            return Begin(NotificationKey::Shutdown, change.text, m_shownBody);
        case EVT_AC_NORMAL:
            return End(NotificationKey::AcFailure, change.text);
        case EVT_BATTERY_NORMAL:
            return End(NotificationKey::BatteryLow, change.text);
        case EVT_UPS_RECOVERED:
            return End(NotificationKey::UpsLost, change.text);
        case EVT_SHUTDOWN_ABORTED:
            m_followTimeLeft = false;
            return End(NotificationKey::Shutdown, change.text);
        default:
            return std::nullopt;
    }
}

void NotificationPolicy::OnClosedByUser(NotificationKey key) {
    // Updating a closed notification would bring it back every few seconds.
    if (key == NotificationKey::Shutdown) {
        // The key stays open, so an abort is still notified after the user closed the warning.
        // Updates resume only with a new warning.
        m_followTimeLeft = false;
    }
}

std::optional<NotificationRequest> NotificationPolicy::Begin(NotificationKey key,
                                                             const std::string& text,
                                                             std::string body) {
    // A begin shown again while its notification is still up takes its place.
    const bool replace = m_open[Index(key)];
    m_open[Index(key)] = true;
    return NotificationRequest{key, replace, Urgency::Critical, text, std::move(body)};
}

std::optional<NotificationRequest> NotificationPolicy::End(NotificationKey key,
                                                           const std::string& text) {
    // A second end in a row also stops here, because the first one cleared the flag.
    if (!m_open[Index(key)]) {
        return std::nullopt;
    }
    m_open[Index(key)] = false;
    return NotificationRequest{key, true, Urgency::Low, text, {}};
}

std::optional<NotificationRequest> NotificationPolicy::Withdraw(NotificationKey key) {
    if (key == NotificationKey::Shutdown) {
        m_followTimeLeft = false;
    }
    // An abort has already closed the key, so a NO_COUNTDOWN that follows it returns nothing and
    // the abort's notification is left in place.
    if (!m_open[Index(key)]) {
        return std::nullopt;
    }
    m_open[Index(key)] = false;
    // The last true is the close flag: the request takes the notification down, which is why it
    // carries no text.
    return NotificationRequest{key, true, Urgency::Low, {}, {}, true};
}

std::optional<NotificationRequest> NotificationPolicy::TimeLeftUpdate(Clock::time_point now) {
    // A countdown may run without a warning, or go on after the user closed it; neither may bring
    // up a notification.
    if (!m_followTimeLeft || !m_open[Index(NotificationKey::Shutdown)] || !m_secondsLeft ||
        now - m_lastTimeLeft < kTimeLeftInterval) {
        return std::nullopt;
    }
    std::string body = TimeLeftBody(m_secondsLeft);
    // An unchanged text leaves m_lastTimeLeft alone, so the next different one can go out without
    // waiting another interval.
    if (body == m_shownBody) {
        return std::nullopt;
    }
    m_shownBody = body;
    m_lastTimeLeft = now;
    // The summary is the text kept from the warning, so an update changes only the body.
    return NotificationRequest{NotificationKey::Shutdown, true, Urgency::Critical, m_warningText,
                               std::move(body)};
}
