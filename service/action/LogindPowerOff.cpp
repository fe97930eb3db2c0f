#include "service/action/LogindPowerOff.h"

#include <systemd/sd-bus.h>

bool LogindPowerOff::Request(std::function<void(bool, const std::string&)> done,
                             std::string* error) {
    return m_bus.Call(
        "PowerOff",
        // interactive = false: a service has nobody to type a password.
        [](sd_bus_message* call) { return sd_bus_message_append(call, "b", 0); },
        [done = std::move(done)](sd_bus_message* reply, const std::string& why) {
            done(reply != nullptr, why);
        },
        error);
}

bool LogindPowerOff::Ask(std::function<void(const std::string&, const std::string&)> done,
                         std::string* error) {
    return m_bus.Call(
        "CanPowerOff", {},
        [done = std::move(done)](sd_bus_message* reply, const std::string& why) {
            const char* answer = nullptr;
            if (reply == nullptr) {
                done({}, why);
            } else if (sd_bus_message_read(reply, "s", &answer) < 0 || answer == nullptr) {
                done({}, "an answer that is no text");
            } else {
                done(answer, {});
            }
        },
        error);
}
