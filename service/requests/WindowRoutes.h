#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "link/SocketOwner.h"
#include "service/store/KeptWindows.h"

// Who holds a UDP port on 127.0.0.1 now: the socket a datagram to it would
// reach, and its account.
class PortHolders {
public:
    virtual ~PortHolders() = default;
    virtual SocketOwner::Owner HolderOf(std::uint16_t port) = 0;
};

// The kernel's answer (socket diagnostics), IPv6 sockets on :: included.
class KernelPortHolders final : public PortHolders {
public:
    SocketOwner::Owner HolderOf(std::uint16_t port) override;

private:
    SocketOwner m_owners;
};

// Where the service's datagrams for windows go. A window that holds the
// status port 13995 hears the service there, as ever; any other window
// announces itself (SVC_MONITOR_OPEN) from the port it listens on, and the
// service keeps it, with the account the kernel names as the socket's owner,
// for as long as that account still holds that port. Then:
//   - a notice goes to 13995 (while its holder may hear the notices: every
//     account for the service of the whole machine, else an allowed one)
//     and to every announced window; a window whose port is gone or held by
//     another account is forgotten;
//   - an answer goes only to the asking account: to the socket that asked
//     and to the classic port (13995, 13997 for the host list) when that
//     account holds it. The event log goes to an account that may not
//     change settings only when it asked from a window it announced;
//   - an answer to a socket already gone (which can only have asked to
//     read) goes to the classic port when an allowed account holds it.
// The host list may come later than its request's answer (a network
// search): it goes to those who asked since the last list.
// A restarted service takes back the windows an earlier run kept (Restore).
class WindowRoutes {
public:
    // Announced windows kept per account and in all; the oldest go first.
    static constexpr std::size_t kPerAccount = 4;
    static constexpr std::size_t kMost = 128;
    // Host queries waiting for a list.
    static constexpr std::size_t kWaitingQueries = 16;

    // allowed: whether an account may change the settings; systemWide: the
    // service of the whole machine, whose state every account may hear.
    WindowRoutes(PortHolders& holders, std::function<bool(uid_t)> allowed, bool systemWide);

    // A window announced itself from 127.0.0.1:port, a socket of account uid.
    void Announce(std::uint16_t port, uid_t uid);

    // The request being answered: until EndAnswer, what is sent answers it.
    struct Asker {
        std::uint16_t port = 0;    // the asking socket's on 127.0.0.1; 0: elsewhere
        std::optional<uid_t> uid;  // its account; nothing: the socket was gone
        std::int32_t code = 0;     // what it asked
    };
    void BeginAnswer(const Asker& asker);
    void EndAnswer();

    // The ports on 127.0.0.1 that a datagram the service addresses to port
    // (STATUS_PORT for notices and answers, QUERY_PORT for the host list)
    // goes to now, each once.
    std::vector<std::uint16_t> Ports(std::uint16_t port);

    using Window = KeptWindow;
    const std::deque<Window>& Windows() const { return m_windows; }

    // The windows an earlier run kept, oldest first, each taken as announced
    // again when its account still holds its port, as the kernel says now;
    // the others, and those the kernel cannot be asked about, are dropped.
    // The limits hold as for announcements. Returns how many windows are kept
    // then.
    std::size_t Restore(std::span<const Window> kept);
    // The service asked every window to close: none is looked for again
    // until it announces itself anew.
    void ForgetWindows();
    // Grows with every change of the windows kept (a new one, an order
    // changed, one forgotten), so that they are written only then.
    std::uint64_t Changes() const { return m_changes; }

private:
    std::vector<std::uint16_t> NoticePorts();
    std::vector<std::uint16_t> AnswerPorts(const Asker& asker, std::uint16_t classic);
    bool Announced(std::uint16_t port, uid_t uid) const;
    // classic, when held by uid (or, for nothing, by an allowed account).
    bool ClassicFor(std::uint16_t classic, std::optional<uid_t> uid);

    PortHolders& m_holders;
    std::function<bool(uid_t)> m_allowed;
    bool m_systemWide;
    std::deque<Window> m_windows;  // oldest first
    std::uint64_t m_changes = 0;
    std::optional<Asker> m_asker;
    bool m_answeredHostList = false;
    std::vector<std::vector<std::uint16_t>> m_waitingQueries;
};
