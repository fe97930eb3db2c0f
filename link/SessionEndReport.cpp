/*
 * Turns a session-end report into a request datagram and back, with the outcome at byte 8 and the
 * manager at byte 12; decoding stops at the first check that fails.
 */
#include "link/SessionEndReport.h"

std::string SessionManagerName(SessionManagerKind manager) {
    switch (manager) {
        case SessionManagerKind::Gnome: return "GNOME";
        case SessionManagerKind::Kde: return "KDE Plasma";
        case SessionManagerKind::Xfce: return "Xfce";
        case SessionManagerKind::None: break;
    }
    // Reached for None and for a value outside the enum.
    return {};
}

RequestBytes EncodeSessionEndReport(const SessionEndReport& report) {
    RequestBytes request = BuildRequest(SVC_SESSION_END);
    WriteInt32LE(request.data() + 8, static_cast<std::int32_t>(report.outcome));
    WriteInt32LE(request.data() + 12, static_cast<std::int32_t>(report.manager));
    return request;
}

SessionEndDecoded DecodeSessionEndReport(std::span<const std::uint8_t> datagram) {
    SessionEndDecoded decoded;
    // The last field read ends at byte 16, so this must precede the reads; longer datagrams pass.
    if (datagram.size() < 16) {
        decoded.error = SessionEndError::Short;
        return decoded;
    }
    if (ReadInt32LE(datagram.data()) != SVC_SESSION_END) {
        decoded.error = SessionEndError::WrongCode;
        return decoded;
    }
    const std::int32_t outcome = ReadInt32LE(datagram.data() + 8);
    const std::int32_t manager = ReadInt32LE(datagram.data() + 12);
    // Ranges are checked before the casts, so a new enumerator needs its limit raised here.
    if (outcome < 0 || outcome > 2) {
        decoded.error = SessionEndError::UnknownOutcome;
        return decoded;
    }
    if (manager < 0 || manager > 3) {
        decoded.error = SessionEndError::UnknownManager;
        return decoded;
    }
    decoded.report.outcome = static_cast<SessionEndOutcome>(outcome);
    decoded.report.manager = static_cast<SessionManagerKind>(manager);
    const bool none = decoded.report.manager == SessionManagerKind::None;
    // Outcome 1 must come with manager 0, and only then: 1 with 2 fails, as does 0 with 0. The
    // report stays filled in on this error.
    if (none != (decoded.report.outcome == SessionEndOutcome::NoSessionManager)) {
        decoded.error = SessionEndError::ManagerMismatch;
    }
    return decoded;
}
