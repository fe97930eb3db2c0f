#include "service/requests/RequestAnswers.h"

#include <array>
#include <cstring>
#include <utility>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "service/requests/ReaderSettings.h"

namespace {

// The SVC_GET_SETTINGS reply is as long as a request, 1032 bytes: code 1000,
// length 280, the record at bytes 8-287, zeros behind it.
constexpr std::size_t kSettingsReplySize = REQUEST_SIZE;
constexpr std::size_t kSettingsEnd = DATAGRAM_HEADER_SIZE + SettingsRecord::kSize;

}  // namespace

RequestAnswers::RequestAnswers(RequestTarget& target, NoticeSink& sink,
                               std::function<void()> queryHosts)
    : m_target(target), m_sink(sink), m_queryHosts(std::move(queryHosts)) {}

void RequestAnswers::Answer(std::span<const std::uint8_t> datagram, const AskerRights& asker) {
    const ServiceDatagram request(datagram);
    switch (request.code()) {
        case SVC_GET_SETTINGS: {
            std::array<std::uint8_t, kSettingsReplySize> reply{};
            WriteInt32LE(reply.data(), SVC_GET_SETTINGS);
            WriteInt32LE(reply.data() + 4, static_cast<std::int32_t>(SettingsRecord::kSize));
            const SettingsRecord record =
                asker.mayChange ? m_target.settings() : WithoutSecrets(m_target.settings());
            std::memcpy(reply.data() + DATAGRAM_HEADER_SIZE, record.bytes().data(),
                        SettingsRecord::kSize);
            m_sink.Send(STATUS_PORT, reply);
            break;
        }
        case SVC_PUT_SETTINGS:
            PutSettings(datagram);
            break;
        case SVC_GET_EVENT_LOG: {
            // code 1020, length = image bytes, the event list image from byte 8.
            const std::vector<std::uint8_t> image = m_target.EventLog().Image();
            std::vector<std::uint8_t> reply(DATAGRAM_HEADER_SIZE + image.size());
            WriteInt32LE(reply.data(), SVC_GET_EVENT_LOG);
            WriteInt32LE(reply.data() + 4, static_cast<std::int32_t>(image.size()));
            std::memcpy(reply.data() + DATAGRAM_HEADER_SIZE, image.data(), image.size());
            m_sink.Send(STATUS_PORT, reply);
            break;
        }
        case SVC_CLEAR_EVENT_LOG:
            if (!m_target.EventLog().List().IsEmpty()) {
                m_target.EventLog().Clear();
                m_target.Log("event log cleared");
            }
            break;
        case SVC_QUERY_HOSTS: {
            if (m_queryHosts) {
                m_queryHosts();
                break;
            }
            const std::vector<HostListEntry> hosts = m_target.Hosts();
            const std::vector<std::uint8_t> reply = EncodeHostList(hosts);
            m_sink.Send(QUERY_PORT, reply);
            break;
        }
        case SVC_MONITOR_OPEN:
            m_target.MonitorOpened();
            break;
        default:
            NoteIgnored("request with code " + std::to_string(request.code()) + " (" +
                        std::to_string(datagram.size()) + " bytes)");
            break;
    }
}

void RequestAnswers::PutSettings(std::span<const std::uint8_t> datagram) {
    // A request that does not hold the whole record is refused rather than
    // read with zeros: it would wipe the settings.
    if (datagram.size() < kSettingsEnd) {
        NoteIgnored("settings of only " + std::to_string(datagram.size()) + " bytes");
        return;
    }
    if (std::memcmp(m_target.settings().bytes().data(), datagram.data() + DATAGRAM_HEADER_SIZE,
                    SettingsRecord::kSize) == 0) {
        return;
    }
    SettingsRecord record;
    std::memcpy(record.bytes().data(), datagram.data() + DATAGRAM_HEADER_SIZE,
                SettingsRecord::kSize);
    m_target.ChangeSettings(record);
    const SettingsRecord& settings = m_target.settings();
    // The community name is a password of sorts: never logged.
    m_target.Log("settings changed: host " + HostAddressText(settings.hostAddress()) +
                 ", AC failure delay " + std::to_string(settings.acFailDelaySec()) +
                 " s, battery low delay " + std::to_string(settings.batteryLowDelaySec()) +
                 " s, warning " + std::to_string(settings.notifyLeadSec()) + " s before");
}

void RequestAnswers::NoteIgnored(const std::string& what) {
    ++m_ignored;
    // A flood of junk must not become a flood of log lines.
    if (m_ignored <= 10 || m_ignored % 10000 == 0) {
        m_target.Log("ignored " + what + " (" + std::to_string(m_ignored) + " ignored so far)");
    }
}

std::string RequestName(std::int32_t code) {
    switch (code) {
        case SVC_QUERY_HOSTS:
            return "query hosts";
        case SVC_MONITOR_OPEN:
            return "monitor open";
        case SVC_GET_SETTINGS:
            return "get settings";
        case SVC_PUT_SETTINGS:
            return "put settings";
        case SVC_GET_EVENT_LOG:
            return "get event log";
        case SVC_CLEAR_EVENT_LOG:
            return "clear event log";
        default:
            return "code " + std::to_string(code);
    }
}
