/*
 * Follows one UPS through UPower on the system bus. After subscribing to signals it lists the
 * devices, asks them one by one for their properties and settles on the first that is a UPS; that
 * first reading and later property changes go to m_tracker. m_generation ties each reply to the
 * listing it was asked for, so replies from before a new listing, a loss or a stop are dropped.
 * The owner's poll loop drives it all: AddPollFds and NextWakeup say what to wait for, HandlePoll
 * and Advance do the work, time-outs and retries included.
 */
#include "service/source/upower/UPowerClient.h"

#include <systemd/sd-bus.h>

#include <cmath>
#include <cstring>

namespace {

constexpr const char* kService = "org.freedesktop.UPower";
constexpr const char* kPath = "/org/freedesktop/UPower";
constexpr const char* kInterface = "org.freedesktop.UPower";
constexpr const char* kDevice = "org.freedesktop.UPower.Device";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// The sum of all batteries that UPower shows on a desktop: never a UPS of its own.
constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";

// The bus daemon delivers these only from the connection that owns
// org.freedesktop.UPower: no other program on the bus can fake a UPS.
const std::string kOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.UPower'";
const std::string kAddedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
    "interface='org.freedesktop.UPower',member='DeviceAdded'";
const std::string kRemovedRule =
    "type='signal',sender='org.freedesktop.UPower',path='/org/freedesktop/UPower',"
    "interface='org.freedesktop.UPower',member='DeviceRemoved'";
const std::string kChangedRule =
    "type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.freedesktop.UPower.Device'";

// rfind from position 0 tests only the start, so any message after the error name does not matter.
bool NotOnTheBus(const std::string& error) {
    return error.rfind("org.freedesktop.DBus.Error.ServiceUnknown", 0) == 0 ||
           error.rfind("org.freedesktop.DBus.Error.NameHasNoOwner", 0) == 0;
}

// What a device's properties say, from an a{sv} (GetAll, PropertiesChanged).
struct DeviceProperties {
    // Empty means the message did not name the property, which lets a change signal leave the
    // known value alone.
    std::optional<std::uint32_t> type;
    std::optional<std::string> model;
    std::optional<std::string> vendor;
};

// Reads one basic value of the variant at the reader's position when its
// type is the one expected; skips it otherwise.
template <typename T>
int ReadVariant(sd_bus_message* m, char type, T& out) {
    const char contents[2] = {type, '\0'};
    int r = sd_bus_message_enter_container(m, 'v', contents);
    // When the value is skipped, out keeps what the caller put in it, so callers choose a starting
    // value that suits them.
    if (r <= 0) {
        return r < 0 ? r : sd_bus_message_skip(m, "v");
    }
    r = sd_bus_message_read_basic(m, type, &out);
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

int ReadStringVariant(sd_bus_message* m, std::optional<std::string>& out) {
    const char* text = nullptr;
    const int r = ReadVariant(m, 's', text);
    // The characters belong to the message; the string takes a copy that outlives it.
    if (r >= 0 && text != nullptr) {
        out = text;
    }
    return r;
}

// a{sv} of org.freedesktop.UPower.Device into the reading and the device's
// name; properties not named stay as they were.
int ReadDeviceProperties(sd_bus_message* m, UPowerReading& reading, DeviceProperties& device) {
    int r = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        r = sd_bus_message_read_basic(m, 's', &name);
        if (r < 0) {
            return r;
        }
        const std::string key = name;
        if (key == "Type") {
            std::uint32_t v = 0;
            r = ReadVariant(m, 'u', v);
            device.type = v;
        } else if (key == "State") {
            r = ReadVariant(m, 'u', reading.state);
        } else if (key == "WarningLevel") {
            r = ReadVariant(m, 'u', reading.warningLevel);
        } else if (key == "Percentage") {
            // NAN stands for "nothing read": a value that is skipped or not finite ends up as not
            // given.
            double v = NAN;
            r = ReadVariant(m, 'd', v);
            reading.percentage = std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
        } else if (key == "TimeToEmpty") {
            std::int64_t v = 0;
            r = ReadVariant(m, 'x', v);
            reading.timeToEmpty = v;
        } else if (key == "Voltage" || key == "Temperature") {
            double v = NAN;
            r = ReadVariant(m, 'd', v);
            // UPower says 0 for what the device does not tell.
            (key == "Voltage" ? reading.voltage : reading.temperature) =
                std::isfinite(v) && v != 0 ? std::optional<double>(v) : std::nullopt;
        } else if (key == "IsPresent") {
            // sd-bus stores a boolean as an int, so a bool here would be overwritten past its end.
            // Starting at 1 counts a UPS as present unless told otherwise.
            int v = 1;
            r = ReadVariant(m, 'b', v);
            reading.present = v != 0;
        } else if (key == "Model") {
            r = ReadStringVariant(m, device.model);
        } else if (key == "Vendor") {
            r = ReadStringVariant(m, device.vendor);
        } else {
            // The value must be passed over even when unused, or leaving the dictionary entry
            // below would fail.
            r = sd_bus_message_skip(m, "v");
        }
        if (r < 0) {
            return r;
        }
        r = sd_bus_message_exit_container(m);
        if (r < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

}  // namespace

UPowerClient::UPowerClient(LowThresholds thresholds, Log log)
    : m_thresholds(thresholds), m_log(std::move(log)), m_tracker(thresholds) {}

// The same line twice in a row is logged once, so a failure that repeats with each retry does not
// fill the log.
void UPowerClient::Note(const std::string& line) {
    if (line != m_lastNote) {
        m_lastNote = line;
        m_log(line);
    }
}

void UPowerClient::Start(Time now) {
    m_started = true;
    Connect(now);
}

void UPowerClient::Stop() {
    m_started = false;
    // Makes replies still under way count as out of date.
    ++m_generation;
    m_bus.Close();
}

// The signal rules are added before the devices are listed, so a UPS that appears in between is
// not missed.
void UPowerClient::Connect(Time now) {
    m_retryAt.reset();
    std::string error;
    const auto onOwner = [this](sd_bus_message* m) {
        const char *name = nullptr, *before = nullptr, *after = nullptr;
        if (sd_bus_message_read(m, "sss", &name, &before, &after) < 0) {
            return;
        }
        // An empty new owner means UPower left the bus; otherwise it has just arrived and its
        // devices are listed.
        if (after == nullptr || *after == '\0') {
            Gone();
        } else {
            Enumerate();
        }
    };
    const auto onAdded = [this](sd_bus_message* m) {
        const char* path = nullptr;
        if (m_watched.empty() && sd_bus_message_read(m, "o", &path) >= 0 && path != nullptr &&
            std::strcmp(path, kDisplayDevice) != 0) {
            // A path stays at the front of the queue until its reply is in. A queue that is not
            // empty therefore has a call under way that will reach the new path in turn; starting
            // another would ask twice.
            const bool idle = m_candidates.empty();
            m_candidates.emplace_back(path);
            if (idle) {
                ExamineNext(m_generation);
            }
        }
    };
    const auto onRemoved = [this](sd_bus_message* m) {
        const char* path = nullptr;
        if (sd_bus_message_read(m, "o", &path) >= 0 && path != nullptr && path == m_watched) {
            // Must be cleared before Enumerate, whose reply looks at candidates only while no UPS
            // is watched.
            m_watched.clear();
            m_tracker.UpsGone();
            // Another UPS that UPower lists takes its place.
            Enumerate();
        }
    };
    const auto onChanged = [this](sd_bus_message* m) {
        const char* path = sd_bus_message_get_path(m);
        // The signal comes for any UPower device, so the path decides. Its first argument, the
        // interface name, is skipped to reach the changed properties.
        if (m_watched.empty() || path == nullptr || path != m_watched ||
            sd_bus_message_skip(m, "s") < 0) {
            return;
        }
        // Works on a copy: the signal names only what changed, so the rest must carry over, and a
        // message that breaks off halfway must not leave a half-updated reading.
        UPowerReading reading = m_reading;
        DeviceProperties device;
        if (ReadDeviceProperties(m, reading, device) < 0) {
            return;
        }
        m_reading = reading;
        m_model = device.model.value_or(m_model);
        m_vendor = device.vendor.value_or(m_vendor);
        m_tracker.Reading(m_reading);
    };
    if (!m_bus.AddMatch(kOwnerRule, onOwner, &error) ||
        !m_bus.AddMatch(kAddedRule, onAdded, &error) ||
        !m_bus.AddMatch(kRemovedRule, onRemoved, &error) ||
        !m_bus.AddMatch(kChangedRule, onChanged, &error)) {
        Note("UPower: " + error);
        // Some rules may already be in place. With the bus closed, the retry in Advance goes
        // through Connect, which adds all four again, and not straight to Enumerate.
        m_bus.Close();
        m_tracker.Disconnected();
        m_retryAt = now + kRetry;
        return;
    }
    // Lets Advance tell a connection that was lost from one that was never made.
    m_busWasOpen = true;
    Enumerate();
}

void UPowerClient::Enumerate() {
    // From here on, replies to an earlier listing and to its GetAll calls no longer match and are
    // ignored.
    const std::uint64_t generation = ++m_generation;
    m_candidates.clear();
    std::string error;
    const bool sent = m_bus.Call(
        kService, kPath, kInterface, "EnumerateDevices", {},
        [this, generation](sd_bus_message* reply, const std::string& failure) {
            if (generation != m_generation) {
                return;
            }
            if (reply == nullptr) {
                Failed("EnumerateDevices", failure);
                return;
            }
            if (sd_bus_message_enter_container(reply, 'a', "o") >= 0) {
                const char* path = nullptr;
                while (sd_bus_message_read_basic(reply, 'o', &path) > 0) {
                    if (std::strcmp(path, kDisplayDevice) != 0) {
                        m_candidates.emplace_back(path);
                    }
                }
            }
            // UPower has answered, so the same failure is worth logging again if it comes back.
            m_lastNote.clear();
            if (m_watched.empty()) {
                ExamineNext(generation);
            }
        },
        &error);
    if (!sent) {
        Failed("EnumerateDevices", error);
    }
}

// Asks for the front candidate only; its reply removes it and calls this again, until a UPS is
// found or the queue is empty. With a battery listed before a UPS, the first reply has the wrong
// type and the second is taken.
void UPowerClient::ExamineNext(std::uint64_t generation) {
    if (m_candidates.empty()) {
        // UPower answers but lists no UPS.
        m_tracker.Connected();
        m_tracker.UpsGone();
        return;
    }
    // A copy, since the queue may have changed by the time the reply compares against it.
    const std::string path = m_candidates.front();
    std::string error;
    const bool sent = m_bus.Call(
        kService, path.c_str(), kProperties, "GetAll",
        [](sd_bus_message* call) { return sd_bus_message_append(call, "s", kDevice); },
        [this, generation, path](sd_bus_message* reply, const std::string&) {
            // The reply counts only if it belongs to the current listing and its device is still
            // the one being asked about.
            if (generation != m_generation || m_candidates.empty() ||
                m_candidates.front() != path) {
                return;
            }
            // Removed before going on, or ExamineNext would ask for the same device without end.
            m_candidates.pop_front();
            UPowerReading reading;
            // If the reply names no type, the optional stays empty and equals no number, so the
            // device is passed over.
            DeviceProperties device;
            // A device that went before it could be read is passed over.
            if (reply != nullptr && ReadDeviceProperties(reply, reading, device) >= 0 &&
                device.type == kTypeUps && m_watched.empty()) {
                m_watched = path;
                m_candidates.clear();
                m_reading = reading;
                m_model = device.model.value_or("");
                m_vendor = device.vendor.value_or("");
                m_tracker.Connected();
                m_tracker.Reading(m_reading);
                return;
            }
            ExamineNext(generation);
        },
        &error);
    if (!sent) {
        Failed("GetAll", error);
    }
}

// Forgets the device and the queue. The raised generation keeps a late reply from bringing back a
// UPS of the lost service.
void UPowerClient::Gone() {
    ++m_generation;
    m_candidates.clear();
    m_watched.clear();
    m_reading = {};
    m_tracker.Disconnected();
}

void UPowerClient::Failed(const std::string& what, const std::string& error) {
    // Comes before the retry is set, so both outcomes below start with nothing watched.
    Gone();
    if (NotOnTheBus(error)) {
        // Its arrival on the bus is a signal: nothing to retry.
        Note("UPower is not on the system bus");
        return;
    }
    Note("UPower: " + what + ": " + error);
    // Reached from bus callbacks, which are given no time, so the clock is read here.
    m_retryAt = Clock::now() + kRetry;
}

void UPowerClient::AddPollFds(std::vector<pollfd>& fds) const {
    if (m_bus.IsOpen()) {
        fds.push_back({m_bus.Fd(), m_bus.Events(), 0});
    }
}

// Expects the entries AddPollFds added, at most one. Advance runs even without an event, because
// time-outs and retries fall due on a quiet bus too.
void UPowerClient::HandlePoll(std::span<const pollfd> fds, Time now) {
    if (!fds.empty() && fds.front().revents != 0) {
        m_bus.Process();
    }
    Advance(now);
}

// The order matters: the bus is processed first, since that may close it, then a loss is noticed,
// then a due retry runs.
void UPowerClient::Advance(Time now) {
    if (!m_started) {
        return;
    }
    if (m_bus.IsOpen()) {
        // Time-outs of calls are handled by sd-bus when it is processed.
        if (const auto deadline = m_bus.Deadline(); deadline && now >= *deadline) {
            m_bus.Process();
        }
    }
    // Clearing the flag makes a loss be handled once, not at each later call.
    if (m_busWasOpen && !m_bus.IsOpen()) {
        m_busWasOpen = false;
        Note("UPower: the connection to the system bus was lost");
        Gone();
        m_retryAt = now + kRetry;
    }
    if (m_retryAt && now >= *m_retryAt) {
        m_retryAt.reset();
        // An open bus still has its signal rules, so listing again is enough; a closed one needs
        // Connect to set them up.
        if (m_bus.IsOpen()) {
            Enumerate();
        } else {
            Connect(now);
        }
    }
}

// The earlier of the retry and the bus deadline; no value means there is no time to wait for, only
// bus events.
std::optional<UPowerClient::Time> UPowerClient::NextWakeup() const {
    std::optional<Time> next = m_retryAt;
    if (const auto deadline = m_bus.Deadline(); deadline && (!next || *deadline < *next)) {
        next = deadline;
    }
    return next;
}

// Quotes mark a name the device gave; the object path stands in, unquoted, when it gave neither
// model nor vendor.
std::string UPowerClient::UpsName() const {
    if (!m_model.empty()) {
        return "'" + m_model + "'";
    }
    if (!m_vendor.empty()) {
        return "'" + m_vendor + "'";
    }
    return m_watched.empty() ? "(none)" : m_watched;
}

UpsFigures UPowerClient::Figures() const {
    UpsFigures f;
    if (!HasUps()) {
        return f;
    }
    // A charge outside 0 to 100 is left as not given, not clamped.
    if (m_reading.percentage && *m_reading.percentage >= 0 && *m_reading.percentage <= 100) {
        f.chargePercent = m_reading.percentage;
    }
    // 0 counts as not known, and the upper limit keeps the value within an int.
    if (m_reading.timeToEmpty && *m_reading.timeToEmpty > 0 && *m_reading.timeToEmpty < (1 << 30)) {
        f.runtimeSec = static_cast<int>(*m_reading.timeToEmpty);
    }
    f.batteryVoltage = m_reading.voltage;
    f.temperatureC = m_reading.temperature;
    f.model = m_model;
    f.manufacturer = m_vendor;
    // The device's object's last part, "ups_hiddev0": how UPower names it.
    f.name = m_watched.substr(m_watched.rfind('/') + 1);
    // States not listed set neither Online nor OnBattery, so the source of power stays open. Empty
    // counts as on battery but no longer discharging.
    switch (m_reading.state) {
        case 1:  // charging
            f.Set(UpsWord::Online, true);
            f.Set(UpsWord::Charging, true);
            break;
        case 2:  // discharging
        case 3:  // empty
            f.Set(UpsWord::OnBattery, true);
            f.Set(UpsWord::Discharging, m_reading.state == 2);
            break;
        case 4:  // fully charged
            f.Set(UpsWord::Online, true);
            break;
        default:
            break;
    }
    // Comes from the tracker, which was given the thresholds, and not from the state number above.
    f.Set(UpsWord::LowBattery, m_tracker.lowBattery());
    return f;
}

// Leaves out what is not known: 97.6 percent with 1200 s left reads "UPower, 98 %, 1200 s to
// empty", and with neither it is just "UPower".
std::string UPowerClient::Describe() const {
    std::string text = "UPower";
    if (m_reading.percentage) {
        text += ", " + std::to_string(std::lround(*m_reading.percentage)) + " %";
    }
    if (m_reading.timeToEmpty && *m_reading.timeToEmpty > 0) {
        text += ", " + std::to_string(*m_reading.timeToEmpty) + " s to empty";
    }
    return text;
}

// done runs later, from the bus, and only when a readable answer arrives. On a failure it is not
// called at all, so a caller must not wait for it.
void UPowerClient::AskCriticalAction(std::function<void(const std::string& action)> done) {
    std::string error;
    m_bus.Call(kService, kPath, kInterface, "GetCriticalAction", {},
               [done = std::move(done)](sd_bus_message* reply, const std::string&) {
                   const char* action = nullptr;
                   if (reply != nullptr && sd_bus_message_read(reply, "s", &action) >= 0 &&
                       action != nullptr) {
                       done(action);
                   }
               },
               &error);
}
