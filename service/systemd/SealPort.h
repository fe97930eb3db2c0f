#pragma once

#include <functional>
#include <string>

// pylonwatchd --seal-port: run by pylonwatchd-seal.service, which inherits
// the socket of pylonwatchd.socket right after systemd bound it at boot and
// before any account's program starts. It turns SO_REUSEADDR off on that
// socket, so that from then on no other socket can bind the port beside it
// (the service itself does the same when it takes the socket, but it starts
// much later), and says whether any socket got there before. Nothing is
// bound or served. Exit status: 0 kept to itself, 1 kept but another
// socket already sits beside it, 2 no such socket passed.
int SealServicePort(const std::function<void(const std::string&)>& log);
