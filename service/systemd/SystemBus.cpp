/*
 * Runs method calls and signal matches over one sd-bus connection that the daemon's poll loop
 * drives. Every call hands a heap-allocated Pending to its slot and every match a Match; the slots
 * are floating, so the connection owns them and their destroy callbacks free the data. A Pending
 * destroyed without a reply leaves its callback in m_orphans, and RunOrphans tells it once the
 * connection is gone. A connection that breaks inside sd_bus_process is only marked through
 * m_closeAfterProcess and closed after that call returns.
 */
#include "service/systemd/SystemBus.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>

namespace {

// Messages handled in one go before the loop gets its turn again.
constexpr int kProcessBudget = 64;

// sd-bus returns errors as negative errno values, while strerror wants the positive number.
std::string ErrnoText(int negative) {
    return std::strerror(-negative);
}

}  // namespace

// Lives from Call until its slot is destroyed; answered tells the destroy callback whether done
// has had its turn. The callback reaches back through owner, so the SystemBus must outlive its
// slots, which the Close in the destructor ensures.
struct SystemBus::Pending {
    SystemBus* owner;
    Done done;
    bool answered = false;
};

struct SystemBus::Match {
    Signal handler;
};

SystemBus::~SystemBus() {
    // Set before Close, so that RunOrphans drops the callbacks of unanswered calls instead of
    // running them while this object is going away.
    m_destroying = true;
    Close();
}

bool SystemBus::Open(std::string* error) {
    if (m_bus != nullptr) {
        return true;
    }
    const int r = sd_bus_open_system(&m_bus);
    if (r < 0) {
        m_bus = nullptr;
        *error = "cannot connect to the system bus: " + ErrnoText(r);
        return false;
    }
    return true;
}

void SystemBus::Close() {
    if (m_bus == nullptr) {
        return;
    }
    // No flush: that would wait for a peer that may not read. The floating
    // slots of calls and matches go with the connection; unanswered calls
    // are queued as orphans by their destroy callbacks and told below.
    sd_bus_close_unref(m_bus);
    // Cleared before the orphans run, so a callback that makes a new call opens a new connection
    // instead of using the closed one.
    m_bus = nullptr;
    RunOrphans();
}

void SystemBus::RunOrphans() {
    if (m_destroying) {
        m_orphans.clear();
        return;
    }
    std::vector<Done> orphans;
    // Swapped out first: a callback may make a call that fails and closes the bus again, which
    // adds to m_orphans and must not change the vector being walked.
    orphans.swap(m_orphans);
    for (Done& done : orphans) {
        done(nullptr, "the connection to the system bus was lost");
    }
}

bool SystemBus::Call(const char* destination, const char* path, const char* interface,
                     const char* method, const Append& append, Done done, std::string* error,
                     std::chrono::microseconds timeout) {
    if (!Open(error)) {
        return false;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &call, destination, path, interface, method);
    if (r >= 0 && append) {
        r = append(call);
    }
    if (r < 0) {
        // The call is still null when creating the message failed; the unref accepts that.
        sd_bus_message_unref(call);
        *error = std::string("cannot call ") + method + ": " + ErrnoText(r);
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
        pending, static_cast<std::uint64_t>(timeout.count()));
    sd_bus_message_unref(call);
    if (r < 0) {
        // The slot has no destroy callback yet, so pending is freed by hand, and done goes with it
        // without having run.
        delete pending;
        *error = std::string("cannot call ") + method + ": " + ErrnoText(r);
        // A connection that cannot send is of no further use; inside
        // Process it goes once sd-bus is done with it.
        if (m_processing) {
            m_closeAfterProcess = true;
        } else {
            Close();
        }
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, [](void* data) {
        auto* p = static_cast<Pending*>(data);
        if (!p->answered) {
            // Only queued here, because the slot is being torn down and done might use the bus
            // again.
            p->owner->m_orphans.push_back(std::move(p->done));
        }
        delete p;
    });
    // A floating slot belongs to the connection, so the unref that follows gives up only this
    // reference and does not cancel the call.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return true;
}

bool SystemBus::AddMatch(const std::string& rule, Signal handler, std::string* error) {
    if (!Open(error)) {
        return false;
    }
    sd_bus_slot* slot = nullptr;
    auto* match = new Match{std::move(handler)};
    // Installed without waiting: the rule reaches the bus before any call
    // sent after it, so no signal after such a call is missed.
    const int r = sd_bus_add_match_async(
        m_bus, &slot, rule.c_str(),
        [](sd_bus_message* message, void* data, sd_bus_error*) -> int {
            static_cast<Match*>(data)->handler(message);
            return 0;
        },
        nullptr, match);
    if (r < 0) {
        delete match;
        *error = "cannot listen for " + rule + ": " + ErrnoText(r);
        return false;
    }
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Match*>(data); });
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
    return true;
}

int SystemBus::Fd() const {
    return m_bus != nullptr ? sd_bus_get_fd(m_bus) : -1;
}

short SystemBus::Events() const {
    if (m_bus == nullptr) {
        return 0;
    }
    const int events = sd_bus_get_events(m_bus);
    // An error or an empty mask falls back to waiting for input, so the loop keeps watching the
    // descriptor.
    return events > 0 ? static_cast<short>(events) : POLLIN;
}

std::optional<SystemBus::Clock::time_point> SystemBus::Deadline() const {
    std::uint64_t usec = 0;
    // UINT64_MAX means that sd-bus has no timer running. A value of 0 means at once and becomes a
    // time point long past.
    if (m_bus == nullptr || sd_bus_get_timeout(m_bus, &usec) < 0 || usec == UINT64_MAX) {
        return std::nullopt;
    }
    // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does on Linux.
    return Clock::time_point(std::chrono::microseconds(usec));
}

void SystemBus::Process() {
    if (m_bus == nullptr) {
        return;
    }
    for (int i = 0; i < kProcessBudget && !m_closeAfterProcess; ++i) {
        m_processing = true;
        // A result above 0 means that something was handled and more may be waiting; 0 means that
        // nothing is left for now.
        const int r = sd_bus_process(m_bus, nullptr);
        m_processing = false;
        if (r < 0) {
            m_closeAfterProcess = true;
        }
        if (r <= 0) {
            break;
        }
    }
    if (m_closeAfterProcess) {
        m_closeAfterProcess = false;
        Close();
        return;
    }
    RunOrphans();
}
