/*
 * Turns three kinds of logind call into callbacks with plain C++ values: a request that is
 * accepted or refused, a question answered by a word, and a list of shutdown locks. Each method
 * returns once the call is sent or has failed; the sd-bus reply is unpacked in the handler, so
 * callers never touch a message.
 */
#include "service/action/LogindPowerOff.h"

#include <systemd/sd-bus.h>

#include <cstdint>

bool LogindPowerOff::Request(std::function<void(bool, const std::string&)> done, std::string* error,
                             const char* method) {
    return m_bus.Call(
        method,
        // interactive = false: a service has nobody to type a password.
        [](sd_bus_message* call) { return sd_bus_message_append(call, "b", 0); },
        [done = std::move(done)](sd_bus_message* reply, const std::string& why) {
            done(reply != nullptr, why);
        },
        error);
}

bool LogindPowerOff::Ask(std::function<void(const std::string&, const std::string&)> done,
                         std::string* error, const char* method) {
    return m_bus.Call(
        method, {},
        [done = std::move(done)](sd_bus_message* reply, const std::string& why) {
            const char* answer = nullptr;
            // A failed call gives an empty answer with the reason second, which is how the caller
            // tells it from a word of logind's.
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

bool LogindPowerOff::BlockingLocks(std::function<void(const std::vector<std::string>&)> done,
                                   std::string* error) {
    return m_bus.Call(
        "ListInhibitors", {},
        [done = std::move(done)](sd_bus_message* reply, const std::string&) {
            std::vector<std::string> locks;
            // With no reply, or one that is not this array of structs, locks stays empty and done
            // still runs, so a caller waiting to go on is not left hanging.
            if (reply != nullptr && sd_bus_message_enter_container(reply, 'a', "(ssssuu)") > 0) {
                const char *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
                std::uint32_t uid = 0, pid = 0;
                while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid,
                                           &pid) > 0) {
                    // "what" is a list such as "shutdown:sleep".
                    const std::string whats = std::string(":") + what + ":";
                    // The added colons make this a match of whole words: "shutdown:sleep" becomes
                    // ":shutdown:sleep:" and matches. Locks in "delay" mode are passed over, since
                    // they only postpone a shutdown.
                    if (std::string(mode) == "block" &&
                        whats.find(":shutdown:") != std::string::npos) {
                        locks.push_back(std::string(who) + " (" + why + ", pid " +
                                        std::to_string(pid) + ")");
                    }
                }
            }
            done(locks);
        },
        error);
}
