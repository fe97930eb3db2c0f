/*
 * Turns notice changes into requests to show, replace or close notifications; sending them is left
 * to the caller. OnChange first brings the time left up to date, then lets Begin, End and Withdraw
 * decide by each key's open flag whether a request replaces an earlier one or is needed at all.
 * The shutdown warning and the two battery notifications also keep their last body, so that
 * countdown ticks and new figures can refresh them, at limited intervals and when the text has
 * changed. Bodies are built from m_figures, so the figures must be set before OnChange is called.
 */
#include "desktop/NotificationPolicy.h"

#include <utility>

#include "link/ServiceCodes.h"
#include "status/FiguresText.h"
#include "status/NoticeState.h"

namespace {

std::size_t Index(NotificationKey key) { return static_cast<std::size_t>(key); }

// "Battery: 73 %, about 21 min left", as far as the UPS gives them.
std::string BatteryBody(const UpsFigures& figures) {
    const std::string both = ChargeAndRuntime(figures);
    // Must return before substr(2), which throws on a text shorter than two characters.
    if (both.empty()) {
        return {};
    }
    return "Battery: " + both.substr(2) + (figures.runtimeSec ? " left" : "");
}

// Health words without a notification of their own give nullopt, and OnChange then asks for
// nothing at either their begin or their end.
std::optional<NotificationKey> HealthKey(std::int32_t word) {
    switch (static_cast<UpsWord>(word)) {
        case UpsWord::ReplaceBattery:
            return NotificationKey::ReplaceBattery;
        case UpsWord::Overload:
            return NotificationKey::Overload;
        case UpsWord::Bypass:
            return NotificationKey::Bypass;
        case UpsWord::Off:
            return NotificationKey::OutputOff;
        default:
            return std::nullopt;
    }
}

void Add(std::vector<NotificationRequest>& out, std::optional<NotificationRequest> request) {
    if (request) {
        out.push_back(std::move(*request));
    }
}

}  // namespace

// Below 60 seconds the time is given in seconds, from there on in minutes rounded to the nearest:
// 59 gives "59 s", 89 gives "1 min" and 90 gives "2 min". A negative time counts as zero, and the
// clock time is local.
std::string PowerOffBody(std::int32_t secondsLeft, std::time_t now) {
    if (secondsLeft < 0) {
        secondsLeft = 0;
    }
    const std::time_t at = now + secondsLeft;
    std::tm local{};
    localtime_r(&at, &local);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M", &local);
    const std::string in = secondsLeft < 60
                               ? std::to_string(secondsLeft) + " s"
                               : std::to_string((secondsLeft + 30) / 60) + " min";
    return "The computer powers off at " + std::string(clock) + " (in " + in + ")";
}

// An empty reason gets a general sentence, and a retry time of zero or less leaves out the promise
// of another attempt.
std::string PowerOffFailedBody(const std::string& why, std::int32_t retrySec) {
    const std::string failed = why.empty() ? std::string("The computer was not powered off") : why;
    if (retrySec <= 0) {
        return failed + ". Shut this computer down now.";
    }
    return failed + ". It is asked for again every " + std::to_string(retrySec) +
           " s while the UPS is critical: shut this computer down now.";
}

// The policy and the tray icon each keep their own time left and run it through here, so both
// forget it on the same changes. A change not named as an end leaves the value alone; a low
// battery, for one, does not touch a running countdown.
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
        case NoticeChange::Kind::Figures:
        case NoticeChange::Kind::HealthBegan:
        case NoticeChange::Kind::HealthEnded:
        case NoticeChange::Kind::PowerOffFailed:
            break;
    }
}

// The wall clock is used for the time of day in the text; the spacing of updates goes by the now
// passed to OnChange.
NotificationPolicy::NotificationPolicy(WallClock wallClock) : m_wallClock(std::move(wallClock)) {
    if (!m_wallClock) {
        m_wallClock = [] { return std::time(nullptr); };
    }
}

std::vector<NotificationRequest> NotificationPolicy::OnChange(const NoticeChange& change,
                                                              Clock::time_point now) {
    // Has to come first: the shutdown body and TimeLeftUpdate read m_secondsLeft further on.
    FollowTimeLeft(m_secondsLeft, change);
    std::vector<NotificationRequest> out;
    switch (change.kind) {
        case NoticeChange::Kind::Connected:
            // Gives nothing unless a lost connection was announced, so the first connection at
            // start is silent.
            Add(out, End(NotificationKey::Connection, change.text));
            break;
        case NoticeChange::Kind::Disconnected:
            // No countdown runs without the service's word: the warning has passed.
            Add(out, Withdraw(NotificationKey::Shutdown));
            Add(out, Begin(NotificationKey::Connection, change.text, {}));
            break;
        case NoticeChange::Kind::Countdown:
            if (change.value == NO_COUNTDOWN || change.value <= 0) {
                // Stopped, or its time has come: the warning says nothing more.
                Add(out, Withdraw(NotificationKey::Shutdown));
            } else {
                Add(out, TimeLeftUpdate(now));
            }
            // A tick also brings an outage's held figures.
            Add(out, BatteryUpdate(NotificationKey::AcFailure, now));
            Add(out, BatteryUpdate(NotificationKey::BatteryLow, now));
            break;
        case NoticeChange::Kind::Event:
            // Several requests can come from one event: when mains return, the end of the outage
            // goes first, then the withdrawal of the shutdown warning and of a power-off failure,
            // as far as each is open.
            Add(out, OnEvent(change, now));
            // The end of the condition that started a countdown ends it.
            switch (change.value) {
                case EVT_AC_NORMAL:
                case EVT_BATTERY_NORMAL:
                case EVT_UPS_LOST:
                    Add(out, Withdraw(NotificationKey::Shutdown));
                    break;
                default:
                    break;
            }
            // Mains are back: the machine no longer needs shutting down.
            if (change.value == EVT_AC_NORMAL) {
                Add(out, Withdraw(NotificationKey::PowerOffFailed));
            }
            break;
        case NoticeChange::Kind::Figures:
            Add(out, BatteryUpdate(NotificationKey::AcFailure, now));
            Add(out, BatteryUpdate(NotificationKey::BatteryLow, now));
            break;
        case NoticeChange::Kind::HealthBegan:
            if (const std::optional<NotificationKey> key = HealthKey(change.value)) {
                const bool critical = *key == NotificationKey::Overload ||
                                      *key == NotificationKey::OutputOff;
                std::optional<NotificationRequest> request =
                    Begin(*key, change.text, m_figures.Title());
                // Begin returns a request in every case, so this needs no check; it overrides the
                // critical urgency Begin sets.
                request->urgency = critical ? Urgency::Critical : Urgency::Normal;
                Add(out, std::move(request));
            }
            break;
        case NoticeChange::Kind::HealthEnded:
            if (const std::optional<NotificationKey> key = HealthKey(change.value)) {
                Add(out, Withdraw(*key));
            }
            break;
        case NoticeChange::Kind::PowerOffFailed:
            // The warning's time has passed, and the computer is still on.
            Add(out, Withdraw(NotificationKey::Shutdown));
            Add(out, Begin(NotificationKey::PowerOffFailed, kPowerOffFailedSummary,
                           PowerOffFailedBody(change.text, change.value)));
            break;
    }
    return out;
}

std::optional<NotificationRequest> NotificationPolicy::OnEvent(const NoticeChange& change,
                                                               Clock::time_point now) {
    switch (change.value) {
        case EVT_AC_FAILURE:
            return BatteryBegin(NotificationKey::AcFailure, change.text, now);
        case EVT_BATTERY_LOW:
            return BatteryBegin(NotificationKey::BatteryLow, change.text, now);
        case EVT_UPS_LOST:
            return Begin(NotificationKey::UpsLost, change.text, {});
        case EVT_SHUTDOWN_WARNING:
            // TimeLeftUpdate reuses the text as its summary and compares later bodies with this
            // one. Setting the time here delays the first update by at least kTimeLeftInterval.
            // Without a known countdown the body starts out empty.
            m_followTimeLeft = true;
            m_warningText = change.text;
            m_shownBody = ShutdownBody();
            m_lastTimeLeft = now;
            return Begin(NotificationKey::Shutdown, change.text, m_shownBody);
        case EVT_AC_NORMAL:
            m_acFailure.following = false;
            return End(NotificationKey::AcFailure, change.text);
        case EVT_BATTERY_NORMAL:
            m_batteryLow.following = false;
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

std::string NotificationPolicy::ShutdownBody() const {
    return m_secondsLeft ? PowerOffBody(*m_secondsLeft, m_wallClock()) : std::string();
}

// The open flag stays set, so the end of the condition is still announced; just the refreshes
// stop, until a new begin event turns them on again.
void NotificationPolicy::OnClosedByUser(NotificationKey key) {
    // Updating a closed notification would bring it back every few seconds.
    if (key == NotificationKey::Shutdown) {
        m_followTimeLeft = false;
    }
    if (key == NotificationKey::AcFailure || key == NotificationKey::BatteryLow) {
        FollowedOf(key).following = false;
    }
}

std::optional<NotificationRequest> NotificationPolicy::BatteryBegin(NotificationKey key,
                                                                    const std::string& text,
                                                                    Clock::time_point now) {
    Followed& followed = FollowedOf(key);
    // Not marked as updated yet, so the first refresh with a new body may go at once; later ones
    // wait for kTimeLeftInterval.
    followed = {true, false, text, BatteryBody(m_figures), now};
    return Begin(key, text, followed.body);
}

std::optional<NotificationRequest> NotificationPolicy::BatteryUpdate(NotificationKey key,
                                                                     Clock::time_point now) {
    Followed& followed = FollowedOf(key);
    if (!followed.following || !m_open[Index(key)] ||
        (followed.updated && now - followed.last < kTimeLeftInterval)) {
        return std::nullopt;
    }
    std::string body = BatteryBody(m_figures);
    // The time of the last update is left as it was, so an unchanged text does not hold back the
    // next real change.
    if (body == followed.body) {
        return std::nullopt;
    }
    followed.body = body;
    followed.last = now;
    followed.updated = true;
    return NotificationRequest{key, true, Urgency::Critical, followed.summary, std::move(body)};
}

std::optional<NotificationRequest> NotificationPolicy::Begin(NotificationKey key,
                                                             const std::string& text,
                                                             std::string body) {
    // A begin shown again while its notification is still up takes its place.
    const bool replace = m_open[Index(key)];
    m_open[Index(key)] = true;
    return NotificationRequest{key, replace, Urgency::Critical, text, std::move(body)};
}

// The end message takes the begin's place and clears the flag, so the next begin is a new
// notification: mains failure, return and second failure give replace false, true, false. An end
// without an open begin gives nothing.
std::optional<NotificationRequest> NotificationPolicy::End(NotificationKey key,
                                                           const std::string& text) {
    if (!m_open[Index(key)]) {
        return std::nullopt;
    }
    m_open[Index(key)] = false;
    return NotificationRequest{key, true, Urgency::Low, text, {}};
}

std::optional<NotificationRequest> NotificationPolicy::Withdraw(NotificationKey key) {
    // Done before the open check, so the flag is down even if no warning is open.
    if (key == NotificationKey::Shutdown) {
        m_followTimeLeft = false;
    }
    if (!m_open[Index(key)]) {
        return std::nullopt;
    }
    m_open[Index(key)] = false;
    // The last true asks for the notification to be closed, so there is no text to show.
    return NotificationRequest{key, true, Urgency::Low, {}, {}, true};
}

std::optional<NotificationRequest> NotificationPolicy::TimeLeftUpdate(Clock::time_point now) {
    if (!m_followTimeLeft || !m_open[Index(NotificationKey::Shutdown)] || !m_secondsLeft ||
        now - m_lastTimeLeft < kTimeLeftInterval) {
        return std::nullopt;
    }
    std::string body = ShutdownBody();
    // At 600 and, ten seconds later, 590 seconds left, both bodies say 10 min and the same clock
    // time, so nothing is sent and m_lastTimeLeft stays; at 569 the text changes to 9 min.
    if (body == m_shownBody) {
        return std::nullopt;
    }
    m_shownBody = body;
    m_lastTimeLeft = now;
    return NotificationRequest{NotificationKey::Shutdown, true, Urgency::Critical, m_warningText,
                               std::move(body)};
}
