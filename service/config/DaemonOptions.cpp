/*
 * Parses the options that decide when a battery counts as low and what happens at zero, and holds
 * their help text. The return value of TakeDecisionOption tells the caller whether to try the
 * argument elsewhere, and options is written only after a value has passed its checks.
 */
#include "service/config/DaemonOptions.h"

#include <charconv>
#include <system_error>

int TakeDecisionOption(int argc, char** argv, int& i, DaemonOptions& options, std::string& error) {
    const std::string arg = argv[i];
    if (arg != "--low-charge" && arg != "--low-runtime" && arg != "--at-zero" &&
        arg != "--shutdown-time") {
        return 0;
    }
    // i has not moved yet, so it still points at the option when the value is missing.
    if (i + 1 >= argc) {
        error = arg + " needs a value";
        return -1;
    }
    const std::string value = argv[++i];
    if (arg == "--at-zero") {
        if (value == "poweroff") {
            options.atZero = AtZeroMode::PowerOff;
        } else if (value == "hibernate") {
            options.atZero = AtZeroMode::Hibernate;
        } else if (value == "hybrid-sleep") {
            options.atZero = AtZeroMode::HybridSleep;
        } else {
            error = "--at-zero: poweroff, hibernate or hybrid-sleep";
            return -1;
        }
        return 1;
    }
    if (arg == "--shutdown-time") {
        int seconds = -1;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
        // from_chars stops at the first character it cannot use, so the end check is what refuses
        // "60s". A number too large for int, or an empty value, sets ec.
        if (ec != std::errc() || end != value.data() + value.size() || seconds < 0 ||
            seconds > 3600) {
            error = "--shutdown-time: seconds from 0 to 3600";
            return -1;
        }
        options.shutdownTime = std::chrono::seconds(seconds);
        return 1;
    }
    const bool charge = arg == "--low-charge";
    // The same flag picks the limit here and the field below, so the two must stay in step: 101 is
    // refused as a percentage but accepted as seconds.
    const int most = charge ? 100 : 86400;
    int number = -1;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 || number > most) {
        error = arg + (charge ? ": a percentage from 0 to 100" : ": seconds from 0 to 86400");
        return -1;
    }
    (charge ? options.low.chargePercent : options.low.runtimeSec) = number;
    return 1;
}

// The ranges and the default of 60 are written out by hand, so a change to a limit above or to
// DaemonOptions needs the same change here.
const char* DecisionOptionsHelp() {
    return "  --low-charge PERCENT    on battery, a charge at or below PERCENT counts as a\n"
           "                          low battery, before the UPS says so (default: off)\n"
           "  --low-runtime SECONDS   on battery, a runtime at or below SECONDS counts as\n"
           "                          a low battery (default: off)\n"
           "  --shutdown-time SECONDS how long this machine takes to shut down (0 to 3600,\n"
           "                          default 60): with the UPS's runtime known, a\n"
           "                          countdown ends at least this long before it\n"
           "  --at-zero poweroff|hibernate|hybrid-sleep\n"
           "                          what logind is asked for at zero when the settings\n"
           "                          ask for a shutdown (default poweroff); hibernate and\n"
           "                          hybrid-sleep fall back to poweroff where logind says\n"
           "                          the machine cannot\n";
}
