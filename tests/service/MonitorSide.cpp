/*
 * Plays the monitor against a running daemon: requests leave through one long-lived socket, and
 * what reaches the status port becomes words that a test can compare. WaitFor does the recording:
 * it pulls datagrams with Next and hands them to Take, which appends to seen and to the decoded
 * vectors. Changes and Countdowns only filter seen. Bind comes before a request whose answer
 * matters, since UDP to an unbound port is lost.
 */
#include "tests/service/MonitorSide.h"

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"

bool MonitorSide::Bind() {
    // The second Bind is skipped when the first fails, so false can mean one port bound or none.
    return status.Bind(STATUS_PORT) && query.Bind(QUERY_PORT);
}

void MonitorSide::Send(std::int32_t code, const SettingsRecord* record) {
    const RequestBytes bytes = BuildRequest(code, record);
    // One socket that stays open: the service takes a request that changes
    // something only from a socket it can still identify.
    static UdpSocket socket;
    socket.SendTo(bytes, SERVICE_ADDRESS, SERVICE_PORT);
}

std::optional<std::vector<std::uint8_t>> MonitorSide::Next(UdpSocket& socket,
                                                           std::chrono::milliseconds wait) {
    if (!socket.WaitReadable(wait)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> buffer(NOTICE_BUFFER_SIZE);
    std::optional<UdpSocket::Received> got = socket.ReceiveFrom(buffer);
    if (!got) {
        return std::nullopt;
    }
    // Cut to the size received, so that the decoders judge the datagram's own length and not the
    // buffer's.
    buffer.resize(got->size);
    return buffer;
}

void MonitorSide::Take(const std::vector<std::uint8_t>& d) {
    const ServiceDatagram notice(d);
    switch (notice.code()) {
        case SVC_CONNECTION:
            // The connection value sits at offset 12; the event and countdown values sit at 8.
            seen.push_back("C" + std::to_string(notice.ReadInt32(12)));
            break;
        case SVC_EVENT:
            seen.push_back("E" + std::to_string(notice.ReadInt32(8)));
            break;
        case SVC_COUNTDOWN:
            seen.push_back("T" + std::to_string(notice.ReadInt32(8)));
            break;
        case SVC_CLOSE_MONITOR:
            seen.push_back("X");
            break;
        case SVC_UPS_FIGURES: {
            UpsFigures f;
            // A notice that does not decode adds neither figures nor a word, so the two stay in
            // step.
            if (DecodeFiguresNotice(d, f) == UpsNoticeError::None) {
                figures.push_back(f);
                seen.push_back("F");
            }
            break;
        }
        case SVC_UPS_IDENTITY: {
            UpsIdentity identity;
            if (DecodeIdentityNotice(d, identity) == UpsNoticeError::None) {
                identities.push_back(identity);
                seen.push_back("I");
            }
            break;
        }
        case SVC_POWER_OFF_FAILED: {
            PowerOffFailure failure;
            if (DecodePowerOffFailedNotice(d, failure) == UpsNoticeError::None) {
                failures.push_back(failure);
                seen.push_back("P" + std::to_string(failure.retrySec));
            }
            break;
        }
        default:
            break;
    }
}

bool MonitorSide::WaitFor(const std::string& word, std::chrono::milliseconds patience) {
    const auto end = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (std::optional<std::vector<std::uint8_t>> d = Next(status, left)) {
            // Take may add nothing, and then an older word must not match: with seen ending in
            // "E1", an unknown notice does not satisfy a wait for "E1". Words passed over on the
            // way stay in seen.
            const std::size_t before = seen.size();
            Take(*d);
            if (seen.size() > before && seen.back() == word) {
                return true;
            }
        }
    }
}

void MonitorSide::Listen(std::chrono::milliseconds time) {
    // Take writes no such word, so this reads until the time is up.
    WaitFor("(nothing)", time);
}

std::vector<std::string> MonitorSide::Changes() const {
    std::vector<std::string> out;
    for (const std::string& word : seen) {
        if (word[0] == 'C' || word[0] == 'E') {
            out.push_back(word);
        }
    }
    return out;
}

std::vector<int> MonitorSide::Countdowns() const {
    std::vector<int> out;
    for (const std::string& word : seen) {
        if (word[0] == 'T') {
            out.push_back(std::stoi(word.substr(1)));
        }
    }
    return out;
}

void MonitorSide::Drain() {
    // These datagrams bypass Take, so seen keeps what it had.
    while (Next(status, std::chrono::milliseconds(0))) {
    }
    while (Next(query, std::chrono::milliseconds(0))) {
    }
}
