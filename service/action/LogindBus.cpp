/*
 * Narrows the system bus connection to one peer, logind's manager: both methods fill in its name,
 * path and interface, leave the work to m_bus, and on failure reword the error so that it names
 * logind.
 */
#include "service/action/LogindBus.h"

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

}  // namespace

bool LogindBus::Call(const char* method, const Append& append, Done done, std::string* error) {
    if (!m_bus.Call(kLogind, kLogindPath, kManager, method, append, std::move(done), error,
                    kCallTimeout)) {
        // 12 is the length of "cannot call ", so "cannot call PowerOff" becomes "cannot call
        // logind's PowerOff"; other errors pass unchanged.
        if (error->rfind("cannot call ", 0) == 0) {
            error->insert(12, "logind's ");
        }
        return false;
    }
    return true;
}

bool LogindBus::Subscribe(const char* member, Signal handler, std::string* error) {
    // Only logind itself may send them: a match on the sender's name.
    const std::string rule = std::string("type='signal',sender='") + kLogind + "',path='" +
                             kLogindPath + "',interface='" + kManager + "',member='" + member +
                             "'";
    if (!m_bus.AddMatch(rule, std::move(handler), error)) {
        // Cuts the 18-character prefix and the long match rule after it, keeping the reason.
        if (error->rfind("cannot listen for ", 0) == 0) {
            *error = std::string("cannot watch logind's ") + member + error->substr(18 + rule.size());
        }
        return false;
    }
    return true;
}
