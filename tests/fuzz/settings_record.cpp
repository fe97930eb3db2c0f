// Any bytes as a settings reply: decoding, every getter, the host text parse,
// and the text setters reading back what they wrote.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/ServiceCodes.h"
#include "link/ServiceDatagram.h"
#include "link/SettingsRecord.h"

namespace {

void CheckTextRoundTrip(SettingsRecord& record, std::string_view text, bool community) {
    const std::size_t max =
        community ? SettingsRecord::kCommunityNameMax : SettingsRecord::kRunProgramPathMax;
    const std::string_view fitted = text.substr(0, FitTextBytes(text, max));
    if (fitted.size() > max) {
        std::abort();
    }
    const auto before = record.bytes();
    const bool accepted =
        community ? record.setCommunityName(fitted) : record.setRunProgramPath(fitted);
    if (!accepted) {
        std::abort();  // a fitted text always goes in
    }
    const std::string expected(fitted.substr(0, fitted.find('\0')));
    if ((community ? record.communityName() : record.runProgramPath()) != expected) {
        std::abort();
    }
    // Only the field's own bytes may change.
    const std::size_t offset =
        community ? SettingsRecord::kCommunityNameOffset : SettingsRecord::kRunProgramPathOffset;
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        if ((i < offset || i > offset + expected.size()) && record.bytes()[i] != before[i]) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SettingsRecord record;
    record.DecodeReply(std::span(data, size));
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        const std::uint8_t expected = i + 8 < size ? data[i + 8] : 0;
        if (record.bytes()[i] != expected) {
            std::abort();
        }
    }
    volatile std::uint64_t sink = 0;
    for (std::int32_t value :
         {record.autoSaveFiles(), record.shutdownWindows(), record.turnOffUps(),
          record.upsOffDelayIndex(), record.runProgram(), record.broadcastWarnings()}) {
        sink = sink + static_cast<std::uint32_t>(value);
    }
    sink = sink + MinutesView(record.acFailDelaySec()) + MinutesView(record.batteryLowDelaySec()) +
           MinutesView(record.notifyLeadSec());
    const std::string host = HostAddressText(record.hostAddress());
    std::array<std::uint8_t, 4> parsed{};
    if (!ParseInetAddr(host, parsed) || parsed != record.hostAddress()) {
        std::abort();  // the dotted text always parses back to the same bytes
    }
    if (record.communityName().size() > SettingsRecord::kCommunityNameSize ||
        record.runProgramPath().size() > SettingsRecord::kRunProgramPathSize) {
        std::abort();
    }
    // The input as host text goes through the parse only: the resolver
    // would reach beyond this process.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ParseInetAddr(text, parsed);
    CheckTextRoundTrip(record, text, true);
    CheckTextRoundTrip(record, text, false);
    // The request carries the record as it stands.
    const RequestBytes request = BuildRequest(SVC_PUT_SETTINGS, &record);
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        if (request[i + 8] != record.bytes()[i]) {
            std::abort();
        }
    }
    return 0;
}
