/*
 * Holds logind's sleep lock as an open descriptor in m_fd. Take sends a request and returns; the
 * reply comes later through the bus and either stores the descriptor or drops it. m_wanted records
 * the latest wish and m_asking a request in flight, so Take and Release may follow each other
 * while logind is still answering.
 */
#include "service/action/LogindInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

LogindInhibitor::LogindInhibitor(LogindBus& bus, std::function<void(const std::string&)> log)
    : m_bus(bus), m_log(std::move(log)) {}

LogindInhibitor::~LogindInhibitor() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void LogindInhibitor::Take() {
    m_wanted = true;
    // When a Release and a new Take both come before the reply, no second request is needed:
    // m_wanted is true again, so the pending reply is kept.
    if (m_fd >= 0 || m_asking) {
        return;
    }
    std::string error;
    auto failed = [this](const std::string& why) {
        if (why != m_lastFailure) {
            m_log("warning: no sleep inhibitor from logind: " + why);
            m_lastFailure = why;
        }
    };
    const bool sent = m_bus.Call(
        "Inhibit",
        [](sd_bus_message* call) {
            return sd_bus_message_append(call, "ssss", "sleep", kWho, kWhy, "block");
        },
        [this, failed](sd_bus_message* reply, const std::string& why) {
            m_asking = false;
            if (reply == nullptr) {
                failed(why);
                return;
            }
            int fd = -1;
            const int r = sd_bus_message_read(reply, "h", &fd);
            // The descriptor belongs to the message: keep a copy of our own,
            // closed on exec so no program we start holds the lock.
            const int own = r >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
            if (own < 0) {
                failed(r < 0 ? std::string("a reply without a descriptor: ") + std::strerror(-r)
                             : std::string("cannot keep the descriptor: ") + std::strerror(errno));
                return;
            }
            m_lastFailure.clear();
            if (!m_wanted) {
                // The countdown ended while logind was answering.
                ::close(own);
                return;
            }
            m_fd = own;
            m_log("sleep inhibitor taken: logind blocks suspend while the countdown runs");
        },
        &error);
    // The reply runs later, from the bus's Process, so setting m_asking here cannot overwrite the
    // reply's reset to false.
    if (sent) {
        m_asking = true;
    } else {
        failed(error);
    }
}

void LogindInhibitor::Release() {
    m_wanted = false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_log("sleep inhibitor released");
    }
}
