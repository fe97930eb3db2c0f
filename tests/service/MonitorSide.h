#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/SettingsRecord.h"
#include "link/UdpSocket.h"
#include "link/UpsNotices.h"

// The monitor's side of the link for tests of the real daemon: the status
// and query ports bound, requests sent to the service port, and the notices
// that arrive written as short words ("C1" connection 1, "E5" event 5, "T120"
// countdown 120, "X" close monitor, "F" figures, "I" identity, "P30" a failed
// power-off asked for again in 30 s), kept in arrival order; the figures,
// identities and failures decoded as well.
class MonitorSide {
public:
    bool Bind();
    static void Send(std::int32_t code, const SettingsRecord* record = nullptr);

    // The next datagram on a socket within wait, whole.
    static std::optional<std::vector<std::uint8_t>> Next(UdpSocket& socket,
                                                         std::chrono::milliseconds wait);
    // Reads notices until one equals word (true) or the patience runs out.
    bool WaitFor(const std::string& word,
                 std::chrono::milliseconds patience = std::chrono::seconds(10));
    // Reads notices for a while, however many come.
    void Listen(std::chrono::milliseconds time);
    // The connection and event notices seen so far (countdowns left out).
    std::vector<std::string> Changes() const;
    // The countdown values seen so far.
    std::vector<int> Countdowns() const;
    // Drops whatever waits on both ports.
    void Drain();

    UdpSocket status;
    UdpSocket query;
    std::vector<std::string> seen;
    std::vector<UpsFigures> figures;
    std::vector<UpsIdentity> identities;
    std::vector<PowerOffFailure> failures;

private:
    void Take(const std::vector<std::uint8_t>& datagram);
};
