/*
 * Turns three kinds of notice into datagrams and back: one of fixed size that holds numbers, and
 * two with a fixed head followed by texts, each led by a length byte. Builders fill in the code,
 * the body and the envelope's length. Decoders check the code, then the size, then the contents,
 * and fill a local value that replaces the caller's only on success, so a refused datagram leaves
 * the caller's object as it was. Both directions share the offsets and the slot table, so a change
 * there alters what is sent and what is understood together.
 */
#include "link/UpsNotices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "link/ServiceDatagram.h"

namespace {

// Offsets of the figures notice.
constexpr std::size_t kWordsOffset = 8;
constexpr std::size_t kGivenOffset = 12;
constexpr std::size_t kFirstFigureOffset = 16;
// Seven int32 values from offset 16 end at 16 + 4 * 7 = 44, which is kFiguresNoticeSize; a figure
// added here needs that size and the slot table changed too.
constexpr std::size_t kFigureCount = 7;
constexpr std::size_t kIdentitySourceOffset = 8;
constexpr std::size_t kIdentityTextsOffset = 9;
// The length travels in one byte, so this is the largest it can state.
constexpr std::size_t kMaxText = 255;
constexpr std::size_t kRetryOffset = 8;
constexpr std::size_t kFailureTextOffset = 12;

// A figure as it travels: tenths as an int32, clamped to what fits.
std::int32_t Tenths(double value) {
    // Rounds to the nearest tenth, halves away from zero: 230.46 becomes 2305.
    const double scaled = std::round(value * 10.0);
    // Comparisons with NaN are false, so the negated form catches it here. Converting NaN or a
    // value out of range to int32 would be undefined.
    if (!(scaled >= std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();  // NaN too
    }
    if (scaled >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(scaled);
}

// The figures in their order on the wire, tenths except the runtime.
struct FigureSlot {
    std::optional<double> UpsFigures::*tenths;  // nullptr: the runtime, whole seconds
};
// The index is part of the format: figure i has bit i in the given word and its four bytes at 16 +
// 4 * i. The load, at index 2, has bit value 4 and offset 24, so reordering the entries changes
// the layout.
constexpr FigureSlot kSlots[kFigureCount] = {
    {&UpsFigures::chargePercent}, {nullptr},
    {&UpsFigures::loadPercent},   {&UpsFigures::inputVoltage},
    {&UpsFigures::outputVoltage}, {&UpsFigures::batteryVoltage},
    {&UpsFigures::temperatureC},
};

// Stores the number of bytes after the envelope, taken from the size at the moment of the call.
// Notices with texts must call it after the last PutText; the figures notice may call it early
// because its buffer never grows.
void PutLength(std::vector<std::uint8_t>& out) {
    WriteInt32LE(out.data() + 4, static_cast<std::int32_t>(out.size() - DATAGRAM_HEADER_SIZE));
}

// The longest start of text that fits max bytes and ends on a whole UTF-8
// character.
std::size_t FitUtf8(const std::string& text, std::size_t max) {
    if (text.size() <= max) {
        return text.size();
    }
    // text[n] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back: with a two-byte character at 254 and 255, n goes from 255 to
    // 254 and both bytes are dropped.
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
    const std::size_t n = FitUtf8(text, kMaxText);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// A length byte and that many bytes at at, moved past; control characters
// have no place in a label, a tooltip or a notification.
UpsNoticeError TakeText(std::span<const std::uint8_t> datagram, std::size_t& at,
                        std::string& text) {
    if (at >= datagram.size()) {
        return UpsNoticeError::Truncated;
    }
    const std::size_t n = datagram[at++];
    // Compares with what is left, which cannot wrap because at is at most the size here. A length
    // of 5 with 3 bytes left is Truncated.
    if (n > datagram.size() - at) {
        return UpsNoticeError::Truncated;
    }
    text.assign(reinterpret_cast<const char*>(datagram.data() + at), n);
    at += n;
    for (char c : text) {
        // As unsigned values the bytes of UTF-8 characters, 0x80 and up, pass; a signed char would
        // make them negative and so below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return UpsNoticeError::DamagedText;
        }
    }
    return UpsNoticeError::None;
}

}  // namespace

std::vector<std::uint8_t> BuildFiguresNotice(const UpsFigures& figures) {
    std::vector<std::uint8_t> out(kFiguresNoticeSize, 0);
    WriteInt32LE(out.data(), SVC_UPS_FIGURES);
    PutLength(out);
    WriteInt32LE(out.data() + kWordsOffset, static_cast<std::int32_t>(figures.words & kAllUpsWords));
    std::uint32_t given = 0;
    for (std::size_t i = 0; i < kFigureCount; ++i) {
        std::optional<std::int32_t> value;
        if (kSlots[i].tenths == nullptr) {
            if (figures.runtimeSec) {
                value = *figures.runtimeSec;
            }
        } else if (const std::optional<double>& v = figures.*kSlots[i].tenths; v) {
            value = Tenths(*v);
        }
        if (value) {
            // The bit tells a figure of 0 from an absent one, whose four bytes stay 0 as well.
            // With only charge and load present, given ends as 1 + 4 = 5.
            given |= 1u << i;
            WriteInt32LE(out.data() + kFirstFigureOffset + 4 * i, *value);
        }
    }
    WriteInt32LE(out.data() + kGivenOffset, static_cast<std::int32_t>(given));
    return out;
}

UpsNoticeError DecodeFiguresNotice(std::span<const std::uint8_t> datagram, UpsFigures& figures) {
    const ServiceDatagram d(datagram);
    // The code fills the first four bytes, so a shorter datagram is turned away before code() is
    // asked.
    if (datagram.size() < 4 || d.code() != SVC_UPS_FIGURES) {
        return UpsNoticeError::WrongCode;
    }
    if (datagram.size() < kFiguresNoticeSize) {
        return UpsNoticeError::Truncated;
    }
    UpsFigures read;
    read.words = d.ReadUInt32(kWordsOffset) & kAllUpsWords;
    const std::uint32_t given = d.ReadUInt32(kGivenOffset);
    for (std::size_t i = 0; i < kFigureCount; ++i) {
        // An absent figure keeps what a fresh UpsFigures holds; the value from an earlier notice
        // is not carried over.
        if ((given & (1u << i)) == 0) {
            continue;
        }
        const std::int32_t value = d.ReadInt32(kFirstFigureOffset + 4 * i);
        if (kSlots[i].tenths == nullptr) {
            read.runtimeSec = value;
        } else {
            // 2305 comes back as 230.5; finer digits were lost in Tenths.
            read.*kSlots[i].tenths = value / 10.0;
        }
    }
    // The identity stays as the identity notice left it.
    read.manufacturer = std::move(figures.manufacturer);
    // Moving out of figures is allowed only because nothing after this can fail and figures is
    // replaced just below.
    read.model = std::move(figures.model);
    read.name = std::move(figures.name);
    figures = std::move(read);
    return UpsNoticeError::None;
}

std::vector<std::uint8_t> BuildIdentityNotice(const UpsIdentity& identity) {
    std::vector<std::uint8_t> out(kIdentityTextsOffset, 0);
    WriteInt32LE(out.data(), SVC_UPS_IDENTITY);
    out[kIdentitySourceOffset] = static_cast<std::uint8_t>(identity.source);
    // Nothing in the datagram names the texts, so this order must match the one in
    // DecodeIdentityNotice. A name of "ab" takes bytes 9 to 11, and the host's length byte follows
    // at 12.
    for (const std::string* text :
         {&identity.name, &identity.host, &identity.manufacturer, &identity.model}) {
        PutText(out, *text);
    }
    PutLength(out);
    return out;
}

UpsNoticeError DecodeIdentityNotice(std::span<const std::uint8_t> datagram,
                                    UpsIdentity& identity) {
    const ServiceDatagram d(datagram);
    if (datagram.size() < 4 || d.code() != SVC_UPS_IDENTITY) {
        return UpsNoticeError::WrongCode;
    }
    if (datagram.size() < kIdentityTextsOffset) {
        return UpsNoticeError::Truncated;
    }
    UpsIdentity read;
    const std::uint8_t source = datagram[kIdentitySourceOffset];
    // Tested before the cast, with Simulator taken as the highest value: a source numbered above
    // it is refused here until this bound is raised.
    if (source > static_cast<std::uint8_t>(UpsSource::Simulator)) {
        return UpsNoticeError::UnknownSource;
    }
    read.source = static_cast<UpsSource>(source);
    std::size_t at = kIdentityTextsOffset;
    for (std::string* text : {&read.name, &read.host, &read.manufacturer, &read.model}) {
        if (const UpsNoticeError error = TakeText(datagram, at, *text);
            error != UpsNoticeError::None) {
            return error;
        }
    }
    identity = std::move(read);
    return UpsNoticeError::None;
}

std::vector<std::uint8_t> BuildPowerOffFailedNotice(const PowerOffFailure& failure) {
    std::vector<std::uint8_t> out(kFailureTextOffset, 0);
    WriteInt32LE(out.data(), SVC_POWER_OFF_FAILED);
    WriteInt32LE(out.data() + kRetryOffset, std::max(0, failure.retrySec));
    PutText(out, failure.why);
    PutLength(out);
    return out;
}

UpsNoticeError DecodePowerOffFailedNotice(std::span<const std::uint8_t> datagram,
                                          PowerOffFailure& failure) {
    const ServiceDatagram d(datagram);
    if (datagram.size() < 4 || d.code() != SVC_POWER_OFF_FAILED) {
        return UpsNoticeError::WrongCode;
    }
    if (datagram.size() < kFailureTextOffset) {
        return UpsNoticeError::Truncated;
    }
    PowerOffFailure read;
    // Clamped on reading as well, so a negative number in the datagram also means no further
    // attempt.
    read.retrySec = std::max(0, d.ReadInt32(kRetryOffset));
    std::size_t at = kFailureTextOffset;
    if (const UpsNoticeError error = TakeText(datagram, at, read.why);
        error != UpsNoticeError::None) {
        return error;
    }
    failure = std::move(read);
    return UpsNoticeError::None;
}
