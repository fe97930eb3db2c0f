#pragma once

#include <cstdint>
#include <string>

class SettingsRecord;

// The values the settings dialog edits, copied out of the settings record when
// the dialog opens and written back only when the user confirms it. Texts are
// bytes in the local encoding, as the record holds them.
struct SettingsValues {
    std::uint32_t m_acFailMinutes = 0;
    std::uint32_t m_batteryLowMinutes = 0;
    bool m_autoSaveFiles = false;
    bool m_shutdownWindows = false;
    bool m_turnOffUps = false;
    std::uint32_t m_notifyMinutes = 0;
    std::string m_communityName;
    std::string m_runProgramPath;
    bool m_runProgram = false;
    std::string m_host;  // dotted text, or a name typed by the user
    bool m_broadcastWarnings = false;
    std::int32_t m_upsOffDelayIndex = -1;  // -1: no entry chosen
};

// The values shown for a record: seconds as whole minutes (remainder dropped),
// the host address as dotted text, the texts up to their NUL, and the
// run-program flag only when there is a path to run.
SettingsValues ValuesFromRecord(const SettingsRecord& record);

// Writes every field but hostAddress and headBytes: flags as 0/1, minutes
// times 60, texts with their NUL (the rest of each text field is left as it
// was), runProgram and upsOffDelayIndex as they stand (-1 included). A text
// too long for its field is not written and the result is false; the settings
// dialog refuses such texts before it closes, so this does not happen there.
bool WriteValuesToRecord(const SettingsValues& values, SettingsRecord& record);
