#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "link/ServiceAccount.h"
#include "link/ServiceCodes.h"
#include "link/UdpSocket.h"

class SettingsRecord;

// Sends a request to the service from a fresh, unbound socket: 1032 bytes,
// the code, zeros, and for SVC_PUT_SETTINGS the record at bytes 8-287. The
// socket stays open about a second (RecentSenders), so the service can ask
// the kernel whose it is, and answers to this account's windows. Nothing is
// sent unless the holder of the service port is believed (ServiceAccount.h);
// the holder found is returned, so that the caller can say why nothing went.
// Nothing is awaited.
ServiceHolder SendServiceCode(std::int32_t code, const SettingsRecord& record);
ServiceHolder SendServiceCode(std::int32_t code);
// The same request from a socket of the caller's, bound to a port of its
// own: the service answers to that socket too.
ServiceHolder SendServiceCodeFrom(UdpSocket& from, std::int32_t code,
                                  const SettingsRecord& record);
ServiceHolder SendServiceCodeFrom(UdpSocket& from, std::int32_t code);
// The window's announcement, from its status socket: the service learns the
// port the window listens on, and, from the kernel, whose it is.
ServiceHolder SendMonitorOpen(UdpSocket& statusSocket);
// The same for a request built whole by its caller (the datagrams of our
// own), to a believed holder only.
ServiceHolder SendServiceRequest(std::span<const std::uint8_t> request);

// The status socket's receive buffer. The window handles notices once a
// second and takes datagrams off the socket whenever its thread is free, so
// the buffer must hold what arrives while it is not, up to a second of a
// hostile flood from another local account: a full buffer drops the next
// datagram, and the service sends each notice once. One sender on loopback
// pushes some 50,000-70,000 datagrams a second on a busy two-core machine;
// the kernel charges 832 bytes for a small datagram and 2,304 for a
// request-sized one, so a second of flood takes 50-150 MB. 64 MiB (which the
// kernel doubles for its overhead) holds it; an ordinary process is capped
// at net.core.rmem_max.
constexpr int STATUS_RECEIVE_BUFFER = 64 * 1024 * 1024;

// Readies the status socket: the receive buffer above, bound to port on
// 127.0.0.1 only (the service sends to 127.0.0.1; no other host can reach
// it). False, errno set, when the bind fails, e.g. because another program
// holds the port; the socket can then be bound again later.
bool BindStatusSocket(UdpSocket& socket, std::uint16_t port = STATUS_PORT);

// The start-up settings wait: up to limit for a settings reply on the status
// socket. The first datagram with code 1000 from a socket of a believed
// account (SenderCheck) fills the record (bytes 8-287; missing bytes read as
// zero) and gives true; every other datagram is used up and the wait goes
// on. False at the deadline.
bool WaitForSettings(UdpSocket& statusSocket, SettingsRecord& record,
                     std::chrono::milliseconds limit = std::chrono::seconds(1));
