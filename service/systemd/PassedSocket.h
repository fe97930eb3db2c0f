#pragma once

#include <string>

// The service port as systemd's socket unit passes it (ListenDatagram=
// 127.0.0.1:13012; sd_listen_fds): bound by systemd at boot and kept across
// the service's restarts, so no other account can take it in between.
struct PassedSocket {
    enum class Status {
        None,   // systemd passed nothing: the service binds the port itself
        Taken,  // fd is the service port, bound to 127.0.0.1:13012
        Wrong,  // systemd passed something else; error says what
    };
    Status status = Status::None;
    int fd = -1;
    std::string error;
};

// Takes what systemd passed (and unsets LISTEN_FDS, so that programs the
// service starts do not see it). A descriptor that is not the service
// port is closed.
PassedSocket TakePassedServiceSocket();
