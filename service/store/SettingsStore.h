#pragma once

#include <string>

#include "link/SettingsRecord.h"

// The service's settings record on disk: the 280 bytes exactly as they travel
// at bytes 8-287 of SVC_GET_SETTINGS and SVC_PUT_SETTINGS, in the data
// directory, replaced atomically on every save.
class SettingsStore {
public:
    explicit SettingsStore(std::string path) : m_path(std::move(path)) {}

    enum class LoadStatus {
        Loaded,   // the file held a whole record
        Missing,  // no file yet: the defaults
        Damaged,  // wrong size: the bytes that were there over the defaults
        Failed,   // unreadable: the defaults
    };
    // Fills record; note says what was wrong for every status but Loaded and
    // Missing.
    LoadStatus Load(SettingsRecord& record, std::string& note) const;
    bool Save(const SettingsRecord& record, std::string* error = nullptr) const;

    const std::string& path() const { return m_path; }

    // What a fresh service starts with: monitored host 192.0.2.10, files
    // saved and the computer shut down on a power event, the UPS left on,
    // 10 minutes after AC failure, 2 minutes after battery low, warned 1
    // minute before, UPS turned off 120 s after (index 9), community "public".
    static SettingsRecord Defaults();

private:
    std::string m_path;
};

constexpr const char* kSettingsFileName = "PWSettings.dat";
