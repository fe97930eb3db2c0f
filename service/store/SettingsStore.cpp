/*
 * Keeps a SettingsRecord on disk as its raw bytes and reads it back over a full set of defaults,
 * so the caller has a filled record whatever state the file was in. Load starts from Defaults and
 * lays the bytes it read on top; Save hands the record's bytes to the atomic writer. The values
 * are not range-checked here, so code that uses one as an index must check it first.
 */
#include "service/store/SettingsStore.h"

#include <algorithm>
#include <vector>

#include "service/store/AtomicFile.h"

SettingsRecord SettingsStore::Defaults() {
    SettingsRecord record;
    record.setHostAddress({192, 0, 2, 10});
    record.setAutoSaveFiles(1);
    record.setShutdownWindows(1);
    record.setTurnOffUps(0);
    record.setAcFailDelaySec(600);
    record.setBatteryLowDelaySec(0);  // critical is acted on at once
    record.setUpsOffDelayIndex(9);
    record.setNotifyLeadSec(60);
    record.setCommunityName("public");
    record.setRunProgramPath("");
    record.setRunProgram(0);
    record.setBroadcastWarnings(0);
    return record;
}

SettingsStore::LoadStatus SettingsStore::Load(SettingsRecord& record, std::string& note) const {
    record = Defaults();
    std::vector<std::uint8_t> bytes;
    bool truncated = false;
    std::string error;
    switch (ReadWholeFile(m_path, bytes, SettingsRecord::kSize, &truncated, &error)) {
        case ReadFileStatus::Missing:
            return LoadStatus::Missing;
        case ReadFileStatus::Failed:
            note = error + "; starting with the default settings";
            return LoadStatus::Failed;
        case ReadFileStatus::Ok:
            break;
    }
    // Relies on the kSize limit given to ReadWholeFile: more bytes would run past the end of the
    // record. A file of 100 bytes replaces bytes 0 to 99 and leaves 100 to 279 at their defaults.
    std::copy(bytes.begin(), bytes.end(), record.bytes().begin());
    if (bytes.size() == SettingsRecord::kSize && !truncated) {
        return LoadStatus::Loaded;
    }
    note = m_path + " is damaged (" +
           (truncated ? std::string("longer than 280 bytes")
                      : std::to_string(bytes.size()) + " of 280 bytes") +
           "); keeping what it held " +
           (truncated ? "in its first 280 bytes" : "over the defaults");
    return LoadStatus::Damaged;
}

bool SettingsStore::Save(const SettingsRecord& record, std::string* error) const {
    return WriteFileAtomically(m_path, record.bytes(), error);
}
