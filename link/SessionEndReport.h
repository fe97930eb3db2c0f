#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "link/OwnCodes.h"
#include "link/ServiceDatagram.h"

// What became of a window's request that its desktop session end (the
// SVC_SESSION_END datagram; its layout is in OwnCodes.h).
enum class SessionEndOutcome : std::int32_t { Asked = 0, NoSessionManager = 1, Refused = 2 };
enum class SessionManagerKind : std::int32_t { None = 0, Gnome = 1, Kde = 2, Xfce = 3 };

struct SessionEndReport {
    SessionEndOutcome outcome = SessionEndOutcome::NoSessionManager;
    SessionManagerKind manager = SessionManagerKind::None;
    bool operator==(const SessionEndReport&) const = default;
};

// "GNOME", "KDE Plasma", "Xfce"; empty for None.
std::string SessionManagerName(SessionManagerKind manager);

RequestBytes EncodeSessionEndReport(const SessionEndReport& report);

enum class SessionEndError {
    None,
    Short,            // fewer than 16 bytes
    WrongCode,        // not SVC_SESSION_END
    UnknownOutcome,
    UnknownManager,
    ManagerMismatch,  // a manager with "none answered", or none with the others
};
struct SessionEndDecoded {
    SessionEndError error = SessionEndError::None;
    SessionEndReport report;
    bool ok() const { return error == SessionEndError::None; }
};
// Reads bytes 0-15 of a received datagram, nothing past what it was given.
SessionEndDecoded DecodeSessionEndReport(std::span<const std::uint8_t> datagram);
