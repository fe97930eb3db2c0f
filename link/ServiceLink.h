#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "link/UdpSocket.h"

class SettingsRecord;

// Sends a request to the service from a fresh, unbound socket that is closed
// at once: 1032 bytes, the code, zeros, and for SVC_PUT_SETTINGS the record
// at bytes 8-287. Nothing is awaited; failures go unnoticed.
void SendServiceCode(std::int32_t code, const SettingsRecord& record);
void SendServiceCode(std::int32_t code);
void SendMonitorOpen();

// The start-up settings wait: up to one second for one datagram on the status
// socket. A datagram from the local machine with code 1000 fills the record
// (bytes 8-287; missing bytes read as zero) and gives true; any other
// datagram is used up and gives false, as does the time-out.
bool WaitForSettings(UdpSocket& statusSocket, SettingsRecord& record);

// The notice loop's receive step: waits up to 50 microseconds for a datagram
// and reads it whole into buffer. A datagram from another machine is read and
// dropped (Skipped). Nothing waiting, or a failed read: Empty.
enum class ReceiveResult { Datagram, Skipped, Empty };
struct NoticeReceive {
    ReceiveResult result = ReceiveResult::Empty;
    std::size_t size = 0;
    sockaddr_in sender{};  // who sent it (Datagram and Skipped)
};
NoticeReceive ReceiveNotice(UdpSocket& statusSocket, std::span<std::uint8_t> buffer);
