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
// service starts do not see it) and keeps the port to it (below). A
// descriptor that is not the service port is closed.
PassedSocket TakePassedServiceSocket();

// The same for the seal of the port (pylonwatchd --seal-port, run by a unit
// that inherits the socket unit's socket early at boot, before any account's
// program): the socket kept to itself, nothing bound or served. Nothing
// passed is Wrong here.
PassedSocket SealPassedServiceSocket();

// Whether fd is UDP on 127.0.0.1:13012; else error says what it is not.
bool IsServicePortSocket(int fd, std::string& error);
// Turns SO_REUSEADDR off on the port's socket: no later bind of any other
// socket can share the port with it.
bool KeepPortToItself(int fd, std::string& error);
