/*
 * Tells from two environment values and one stat call whether a session bus exists, without
 * connecting to it.
 */
#include "app/SessionBus.h"

#include <sys/stat.h>

bool HasSessionBus(const char* busAddress, const char* runtimeDirectory) {
    // A non-empty address settles it; the socket is then not looked at.
    if (busAddress != nullptr && *busAddress != '\0') {
        return true;
    }
    if (runtimeDirectory == nullptr || *runtimeDirectory == '\0') {
        return false;
    }
    const std::string socketPath = std::string(runtimeDirectory) + "/bus";
    struct stat info {};
    return ::stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string NoSessionBusMessage() {
    return "pylonwatch: no session bus (DBUS_SESSION_BUS_ADDRESS is unset and there is no "
           "$XDG_RUNTIME_DIR/bus): running without desktop notifications and the tray icon";
}
