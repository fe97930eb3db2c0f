/*
 * Takes the socket systemd passed, which switches address reuse off on it, then asks the kernel
 * who else sits on the port and turns the answer into log lines and an exit status. The seal comes
 * before the look, so a socket that binds after the look cannot have slipped in beside the port.
 */
#include "service/systemd/SealPort.h"

#include <unistd.h>

#include <optional>
#include <set>

#include "link/ServiceCodes.h"
#include "service/systemd/PassedSocket.h"
#include "service/systemd/ServicePortWatch.h"

int SealServicePort(const std::function<void(const std::string&)>& log) {
    const PassedSocket passed = SealPassedServiceSocket();
    if (passed.status != PassedSocket::Status::Taken) {
        log("error: " + passed.error);
        return 2;
    }
    const std::string port = std::to_string(SERVICE_PORT);
    std::string error;
    // Asked before the close, because Neighbours tells this socket from the others by the inode
    // behind the open descriptor.
    const std::optional<std::set<uid_t>> others = ServicePortWatch::Neighbours(passed.fd, error);
    ::close(passed.fd);
    // The seal holds even when the look fails, so this is logged without changing the exit status.
    if (!others) {
        log("127.0.0.1:" + port + " is kept to the socket systemd holds (SO_REUSEADDR off); " +
            "whether another socket got there first cannot be told: " + error);
        return 0;
    }
    if (!others->empty()) {
        for (const uid_t uid : *others) {
            log("error: port " + port + " is held beside the socket systemd holds by the account '" +
                ServicePortWatch::AccountName(uid) +
                "', bound before this seal: requests to the port may reach it; stop its "
                "program (the seal keeps any further socket out)");
        }
        return 1;
    }
    log("127.0.0.1:" + port +
        " is kept to the socket systemd holds (SO_REUSEADDR off): no other socket can bind the "
        "port beside it");
    return 0;
}
