#pragma once

#include <cstdint>
#include <span>

// Where the service's datagrams go: a port on 127.0.0.1.
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void Send(std::uint16_t port, std::span<const std::uint8_t> bytes) = 0;
};
