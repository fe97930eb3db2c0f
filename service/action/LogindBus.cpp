#include "service/action/LogindBus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstring>

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// Messages handled in one go before the loop gets its turn again.
constexpr int kProcessBudget = 64;

std::string ErrnoText(int negative) {
    return std::strerror(-negative);
}

}  // namespace

struct LogindBus::Pending {
    LogindBus* owner;
    Done done;
    bool answered = false;
};

LogindBus::~LogindBus() {
    m_destroying = true;
    Close();
}

bool LogindBus::Open(std::string* error) {
    if (m_bus != nullptr) {
        return true;
    }
    // DBUS_SYSTEM_BUS_ADDRESS, else the standard socket of the system bus.
    const int r = sd_bus_open_system(&m_bus);
    if (r < 0) {
        m_bus = nullptr;
        *error = "cannot connect to the system bus: " + ErrnoText(r);
        return false;
    }
    return true;
}

void LogindBus::Close() {
    if (m_bus == nullptr) {
        return;
    }
    // No flush: that would wait for a peer that may not read. Unreferencing
    // drops the pending calls; their destroy callbacks queue them as
    // orphans, told below, outside of sd-bus.
    sd_bus_close_unref(m_bus);
    m_bus = nullptr;
    RunOrphans();
}

void LogindBus::RunOrphans() {
    if (m_destroying) {
        m_orphans.clear();
        return;
    }
    std::vector<Done> orphans;
    orphans.swap(m_orphans);
    for (Done& done : orphans) {
        done(nullptr, "the connection to the system bus was lost");
    }
}

bool LogindBus::Call(const char* method, const Append& append, Done done, std::string* error) {
    if (!Open(error)) {
        return false;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &call, kLogind, kLogindPath, kManager, method);
    if (r >= 0 && append) {
        r = append(call);
    }
    if (r < 0) {
        // Building the message failed: the connection and its other calls stay.
        sd_bus_message_unref(call);
        *error = std::string("cannot call logind's ") + method + ": " + ErrnoText(r);
        return false;
    }
    sd_bus_slot* slot = nullptr;
    auto* pending = new Pending{this, std::move(done)};
    r = sd_bus_call_async(
        m_bus, &slot, call,
        [](sd_bus_message* reply, void* data, sd_bus_error*) -> int {
            auto* p = static_cast<Pending*>(data);
            p->answered = true;
            const sd_bus_error* e = sd_bus_message_get_error(reply);
            if (e != nullptr) {
                std::string text = e->name != nullptr ? e->name : "error";
                if (e->message != nullptr) {
                    text += ": " + std::string(e->message);
                }
                p->done(nullptr, text);
            } else {
                p->done(reply, {});
            }
            return 0;
        },
        pending, std::chrono::microseconds(kCallTimeout).count());
    sd_bus_message_unref(call);
    if (r < 0) {
        delete pending;
        *error = std::string("cannot call logind's ") + method + ": " + ErrnoText(r);
        // A connection that cannot send is of no further use.
        Close();
        return false;
    }
    // The slot lives with the bus; when it goes, the pending call goes too.
    sd_bus_slot_set_destroy_callback(slot, [](void* data) {
        auto* p = static_cast<Pending*>(data);
        if (!p->answered) {
            p->owner->m_orphans.push_back(std::move(p->done));
        }
        delete p;
    });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return true;
}

bool LogindBus::Subscribe(const char* member, Signal handler, std::string* error) {
    if (!Open(error)) {
        return false;
    }
    auto owned = std::make_unique<Signal>(std::move(handler));
    // Asked for without waiting: the match is in place once the bus has
    // answered, long before any sleep it is meant for.
    const int r = sd_bus_match_signal_async(
        m_bus, nullptr, kLogind, kLogindPath, kManager, member,
        [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
            (*static_cast<Signal*>(data))(message);
            return 0;
        },
        nullptr, owned.get());
    if (r < 0) {
        *error = std::string("cannot watch logind's ") + member + ": " + ErrnoText(r);
        return false;
    }
    m_signals.push_back(std::move(owned));
    return true;
}

int LogindBus::Fd() const {
    return m_bus != nullptr ? sd_bus_get_fd(m_bus) : -1;
}

short LogindBus::Events() const {
    if (m_bus == nullptr) {
        return 0;
    }
    const int events = sd_bus_get_events(m_bus);
    return events > 0 ? static_cast<short>(events) : POLLIN;
}

std::optional<LogindBus::Clock::time_point> LogindBus::Deadline() const {
    std::uint64_t usec = 0;
    if (m_bus == nullptr || sd_bus_get_timeout(m_bus, &usec) < 0 || usec == UINT64_MAX) {
        return std::nullopt;
    }
    // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does on Linux.
    return Clock::time_point(std::chrono::microseconds(usec));
}

void LogindBus::Process() {
    if (m_bus == nullptr) {
        return;
    }
    for (int i = 0; i < kProcessBudget; ++i) {
        const int r = sd_bus_process(m_bus, nullptr);
        if (r < 0) {
            Close();
            return;
        }
        if (r == 0) {
            break;
        }
    }
    RunOrphans();
}
