#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// A UDP socket over POSIX, closed when the object goes. Blocking mode; reads
// are made only after WaitReadable said a datagram is there.
class UdpSocket {
public:
    UdpSocket();  // creates the socket (fd() is -1 if that failed)
    // Takes over a socket made and bound elsewhere (one systemd passed).
    static UdpSocket Adopt(int fd);
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Binds to port on address (host byte order; INADDR_ANY for all local
    // addresses). On failure errno tells why (EADDRINUSE: another socket
    // holds the port).
    bool Bind(std::uint16_t port, std::uint32_t address = INADDR_ANY);
    // Asks for a receive buffer of bytes. The kernel caps what an ordinary
    // process gets at net.core.rmem_max; a process allowed to administer the
    // network gets the size asked. Returns the size the kernel then reports
    // (which counts its own overhead, so about twice what was asked), 0 on
    // failure.
    int SetReceiveBuffer(int bytes);
    int ReceiveBuffer() const;
    // The port the socket is bound to, 0 if none.
    std::uint16_t LocalPort() const;

    // Sends one datagram to a dotted IPv4 address and port.
    bool SendTo(std::span<const std::uint8_t> bytes, const char* address, std::uint16_t port);

    // True when a datagram can be read within timeout (zero: just ask).
    bool WaitReadable(std::chrono::microseconds timeout) const;

    struct Received {
        std::size_t size = 0;
        sockaddr_in sender{};
    };
    // Reads one datagram into buffer. A datagram larger than the buffer is cut
    // to the buffer (size is then buffer.size()). Nothing on error.
    std::optional<Received> ReceiveFrom(std::span<std::uint8_t> buffer);
    // Reads, without waiting, the datagrams there are, at most out.size():
    // datagram i into bytes [i * slot, (i + 1) * slot) of buffer (cut to slot),
    // its size and sender into out[i]. One system call for the lot. Returns
    // how many were read, 0 when none waits.
    std::size_t ReceiveBatch(std::span<std::uint8_t> buffer, std::size_t slot,
                             std::span<Received> out);

    void Close();

private:
    int m_fd = -1;
};
