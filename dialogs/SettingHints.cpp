/*
 * Turns a settings dialog control's id and the service's UPS source into the tool tip text for
 * that control. SettingHint picks the text by id; for the host and the UPS turn-off controls it
 * passes the source on to a helper, because what those settings do depends on where the UPS state
 * comes from. The other hints are the same for every source. The texts are constants and no state
 * is kept, so the same id and context give the same hint each time.
 */
#include "dialogs/SettingHints.h"

namespace {

namespace C = SettingsControl;

// Adjacent literals are joined with nothing between them, so each piece but the last has to end in
// its own space.
constexpr const char* kCommunityName =
    "Nothing on this computer uses the community name: it was for a network adapter of the UPS "
    "that the service does not speak to. It is kept as it is in the service's settings.";

constexpr const char* kBroadcast =
    "Sends the shutdown warning and its abort to every terminal (wall). A user's own service "
    "reaches only the terminals that accept messages.";

constexpr const char* kShutdown =
    "When the countdown reaches zero, the service powers the computer off through "
    "systemd-logind (or hibernates it, or runs a shutdown command of its own, as its "
    "configuration file says: at-zero, shutdown-command).";

constexpr const char* kTurnOffUpsNut =
    "Right before the power-off, upsd tells the UPS to turn its output off after this delay and "
    "on again when mains power returns, so that the computer starts again by itself. Only the "
    "machine that goes down last does it (the NUT primary, or the only machine on the UPS); the "
    "service's log says whether this UPS and the service's NUT user can.";

constexpr const char* kTurnOffUpsUPower =
    "UPower cannot turn a UPS off: while the service watches the UPS through UPower, this "
    "setting does nothing. It is kept for a UPS watched through a upsd.";

// Shown while the source is not known. It repeats the opening of kTurnOffUpsNut and adds the
// UPower limit, so a change to the shared wording belongs in both.
constexpr const char* kTurnOffUpsUnknown =
    "Right before the power-off, upsd tells the UPS to turn its output off after this delay and "
    "on again when mains power returns, so that the computer starts again by itself. Only the "
    "machine that goes down last does it (the NUT primary, or the only machine on the UPS). "
    "With UPower as the service's source it cannot be done: UPower cannot turn a UPS off.";

constexpr const char* kTurnOffUpsSimulator =
    "The service simulates a UPS (the demo or a scenario): no UPS is turned off.";

constexpr const char* kAutoSave =
    "Shortly before zero, your status window asks your desktop session to end as a logout "
    "does (GNOME, KDE Plasma and Xfce), so that applications can save their files or keep "
    "their recovery data; where no session manager answers, the event log says so. Which "
    "files they saved is not known.";

// The time limit and the ownership rule are only described here; the service applies them, so this
// text has to follow its behaviour.
constexpr const char* kRunProgram =
    "At zero, before the shutdown, the service runs this program, without a shell or "
    "arguments, as its own account (pylonwatch for the system service), and waits for it at "
    "most 60 s. It runs only if the file and every folder above it belong to that account or "
    "to root and nobody else can write to them.";

constexpr const char* kHostNut =
    "The computer whose upsd (Network UPS Tools, port 3493) the service watches. A nut = line "
    "in the service's configuration file puts its own host back each time the service starts.";

constexpr const char* kHostUPower =
    "The service watches a UPS through UPower on this computer, not a upsd: this host is "
    "watched again once a upsd answers there (never with pylonwatchd --upower).";

constexpr const char* kHostSimulator =
    "The service simulates a UPS (the demo or a scenario): no upsd is watched, and this host "
    "is only kept.";

// Each path returns a literal, never null, which the caller needs when it builds a std::string
// from the result.
const char* TurnOffUps(UpsSource source) {
    switch (source) {
        case UpsSource::Nut:
            return kTurnOffUpsNut;
        case UpsSource::UPower:
            return kTurnOffUpsUPower;
        case UpsSource::Simulator:
            return kTurnOffUpsSimulator;
        // None leaves the switch for the text that covers both upsd and UPower, as does a value
        // without a case.
        case UpsSource::None:
            break;
    }
    return kTurnOffUpsUnknown;
}

const char* Host(UpsSource source) {
    switch (source) {
        case UpsSource::UPower:
            return kHostUPower;
        case UpsSource::Simulator:
            return kHostSimulator;
        case UpsSource::Nut:
        // Unlike the turn-off hint, an unknown source has no text of its own here and shares the
        // upsd one.
        case UpsSource::None:
            break;
    }
    return kHostNut;
}

}  // namespace

std::string SettingHint(int controlId, const SettingsContext& context) {
    switch (controlId) {
        case C::kHost:
            return Host(context.source);
        case C::kCommunityNameText:
        case C::kCommunityName:
            return kCommunityName;
        case C::kBroadcast:
            return kBroadcast;
        case C::kShutdown:
            return kShutdown;
        // The three ids share one hint: 1079 with source UPower, for example, gives
        // kTurnOffUpsUPower, just as 1034 and 1039 do.
        case C::kTurnOffUps:
        case C::kTurnOffUpsText:
        case C::kTurnOffUpsDelay:
            return TurnOffUps(context.source);
        case C::kAutoSave:
            return kAutoSave;
        case C::kRunProgram:
        case C::kRunProgramPath:
            return kRunProgram;
        // An id without a hint is a normal case and gives an empty string.
        default:
            return {};
    }
}
