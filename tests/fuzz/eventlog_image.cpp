// Fuzzes the event list image decoder and the event log reply loader with any
// bytes: no crash, no read past the input, no allocation beyond what the
// input can hold, and whatever was decoded survives a write and a re-read.
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "eventlog/ArchiveReader.h"
#include "eventlog/ArchiveWriter.h"
#include "eventlog/CEventList.h"
#include "eventlog/EventLogReply.h"
#include "eventlog/EventRowFormat.h"
#include "eventlog/TextExport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Wide strings are converted to the local encoding, as in the program.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    // The input as an event list image.
    CEventList list;
    ArchiveReader ar(bytes);
    (void)list.Serialize(ar);
    if (ar.Position() > size) {
        std::abort();
    }

    // What was decoded writes and reads back unchanged.
    const std::vector<uint8_t> image = WriteEventListImage(list);
    CEventList back;
    ArchiveReader again(image);
    if (back.Serialize(again) != ArchiveError::None || back.GetCount() != list.GetCount()) {
        std::abort();
    }
    auto a = list.begin();
    for (auto b = back.begin(); b != back.end(); ++a, ++b) {
        if (!(*a == *b)) {
            std::abort();
        }
    }

    // Every record turns into a line of the text export.
    for (const CEventRecord& record : list) {
        (void)ExportRowLine(FormatEventRow(record));
    }

    // The input as an event log reply datagram.
    CEventList reply;
    const int ok = LoadEventLogReply(bytes, reply);
    if (ok != 0 && ok != 1) {
        std::abort();
    }
    return 0;
}
