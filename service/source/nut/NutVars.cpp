/*
 * Takes one NUT variable per call into UpsFigures: the name picks a row of the table, and the
 * row's field decides how the text is read and checked. Numbers go through Number, which gives
 * nothing for a text it cannot use, and maker and model names through Printable. Where two
 * variables fill the same figure, the preferred one overwrites and the other only fills a gap.
 */
#include "service/source/nut/NutVars.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace {

// Counted in bytes, so a text with accents holds fewer characters.
constexpr std::size_t kMaxText = 64;

// "45", "45.0", "-3.5", "1200.5"; anything else, or a value no UPS gives:
// nothing.
std::optional<double> Number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // from_chars ignores the locale, so the decimal sign is a point everywhere. It stops at the
    // first character that does not fit: "45 V" leaves at before end and is refused below.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", hence the isfinite test. The bound of 1e9 keeps the
    // later conversion of the runtime to int in range.
    if (error != std::errc() || at != end || !std::isfinite(value) || std::fabs(value) >= 1e9) {
        return std::nullopt;
    }
    return value;
}

std::string Printable(std::string_view text) {
    if (text.size() > kMaxText) {
        // Cut before a character, not inside one.
        std::size_t n = kMaxText;
        // UTF-8 continuation bytes have the top bits 10. text[n] is the first byte to be dropped;
        // if it continues a character, n moves back to that character's start. A two-byte
        // character at 63 and 64 takes n from 64 to 63 and is dropped whole.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
        text = text.substr(0, n);
    }
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // UTF-8 beyond ASCII passes: models carry accents now and then.
        out += (u >= 0x20 && u != 0x7F) ? c : '?';
    }
    // Runs after the cut, which may itself leave a blank at the end.
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

enum class Field { Charge, Runtime, Load, Input, Output, Battery, Temperature, UpsTemperature,
                   Mfr, UpsMfr, Model, UpsModel };

struct VarRow {
    std::string_view name;
    Field field;
};
// clang-format off
constexpr VarRow kVars[] = {
    {"battery.charge",      Field::Charge},
    {"battery.runtime",     Field::Runtime},
    {"ups.load",            Field::Load},
    {"input.voltage",       Field::Input},
    {"output.voltage",      Field::Output},
    {"battery.voltage",     Field::Battery},
    {"battery.temperature", Field::Temperature},
    {"ups.temperature",     Field::UpsTemperature},
    {"device.mfr",          Field::Mfr},
    {"ups.mfr",             Field::UpsMfr},
    {"device.model",        Field::Model},
    {"ups.model",           Field::UpsModel},
};
// clang-format on

}  // namespace

void TakeNutVar(UpsFigures& f, std::string_view name, std::string_view value) {
    for (const VarRow& row : kVars) {
        if (row.name != name) {
            continue;
        }
        switch (row.field) {
            case Field::Charge:
                f.chargePercent = Number(value);
                // A value out of range becomes unknown instead of being clamped: 100 is kept, 101
                // is not.
                if (f.chargePercent && (*f.chargePercent < 0 || *f.chargePercent > 100)) {
                    f.chargePercent.reset();
                }
                break;
            case Field::Runtime:
                if (const std::optional<double> s = Number(value); s && *s >= 0) {
                    // The fraction is dropped: "1200.5" gives 1200.
                    f.runtimeSec = static_cast<int>(*s);
                } else {
                    f.runtimeSec.reset();
                }
                break;
            case Field::Load:
                f.loadPercent = Number(value);
                // There is no upper limit, since an overloaded UPS can report more than 100.
                if (f.loadPercent && *f.loadPercent < 0) {
                    f.loadPercent.reset();
                }
                break;
            case Field::Input:
                f.inputVoltage = Number(value);
                break;
            case Field::Output:
                f.outputVoltage = Number(value);
                break;
            case Field::Battery:
                f.batteryVoltage = Number(value);
                break;
            case Field::UpsTemperature:
                // Replaces a battery temperature that came first, so with two readable values
                // their order does not matter.
                f.temperatureC = Number(value);
                break;
            case Field::Temperature:
                // The UPS's own temperature wins where it gives both.
                if (!f.temperatureC) {
                    f.temperatureC = Number(value);
                }
                break;
            // device.* are the newer names; ups.* stand in where a driver
            // gives only those.
            case Field::Mfr:
                f.manufacturer = Printable(value);
                break;
            case Field::UpsMfr:
                if (f.manufacturer.empty()) {
                    f.manufacturer = Printable(value);
                }
                break;
            case Field::Model:
                f.model = Printable(value);
                break;
            case Field::UpsModel:
                if (f.model.empty()) {
                    f.model = Printable(value);
                }
                break;
        }
        // Each name has one row, so the search ends here; a name without a row leaves f as it was.
        return;
    }
}
