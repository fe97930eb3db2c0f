#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "link/SettingsRecord.h"
#include "service/requests/AskerRights.h"
#include "service/requests/HostList.h"
#include "service/requests/NoticeSink.h"
#include "service/store/LogStore.h"

// What answering a request reads and changes of the service: its settings,
// its event log, its hosts, and the monitor's announcement.
class RequestTarget {
public:
    virtual ~RequestTarget() = default;
    // The settings the monitor reads and writes.
    virtual const SettingsRecord& settings() const = 0;
    // Settings from the monitor that differ from those kept: kept, and saved soon.
    virtual void ChangeSettings(const SettingsRecord& record) = 0;
    // The event log the monitor reads and clears.
    virtual LogStore& EventLog() = 0;
    // The hosts the host query gets, when nothing else answers it.
    virtual std::vector<HostListEntry> Hosts() const = 0;
    // A monitor announced itself: it is sent the current state.
    virtual void MonitorOpened() = 0;
    // One line for the service's own log.
    virtual void Log(const std::string& text) = 0;
};

// Answers the monitor's requests (datagrams from a local sender the request
// policy took), whatever their size and content: the settings, the event log,
// the host list on QUERY_PORT, the monitor's announcement. Replies go through
// the sink; anything else is ignored, and a flood of it logged only now and then.
class RequestAnswers {
public:
    // queryHosts, when set, answers SVC_QUERY_HOSTS itself, later (a search
    // of the network); empty: the target's hosts are sent at once.
    RequestAnswers(RequestTarget& target, NoticeSink& sink, std::function<void()> queryHosts);

    // asker: who sent it; one that may not change the settings reads them
    // without their secrets.
    void Answer(std::span<const std::uint8_t> datagram, const AskerRights& asker = {});

private:
    void PutSettings(std::span<const std::uint8_t> datagram);
    void NoteIgnored(const std::string& what);

    RequestTarget& m_target;
    NoticeSink& m_sink;
    std::function<void()> m_queryHosts;
    std::uint64_t m_ignored = 0;
};

// A request's name for the service's log: "get settings", "code 77".
std::string RequestName(std::int32_t code);
