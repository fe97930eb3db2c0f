/*
 * Copies settings between the record and the plain values the dialog edits, converting units and
 * flags on the way. A round trip can change the record even without an edit: 90 seconds are shown
 * as 1 minute and written back as 60, and a nonzero flag comes back as 1.
 */
#include "dialogs/SettingsValues.h"

#include "link/SettingsRecord.h"

SettingsValues ValuesFromRecord(const SettingsRecord& record) {
    SettingsValues values;
    values.m_host = HostAddressText(record.hostAddress());
    values.m_acFailMinutes = MinutesView(record.acFailDelaySec());
    values.m_batteryLowMinutes = MinutesView(record.batteryLowDelaySec());
    values.m_notifyMinutes = MinutesView(record.notifyLeadSec());
    values.m_upsOffDelayIndex = record.upsOffDelayIndex();
    values.m_communityName = record.communityName();
    values.m_runProgramPath = record.runProgramPath();
    // Nothing to run without a path, so the box starts cleared.
    values.m_runProgram = !values.m_runProgramPath.empty() && record.runProgram() != 0;
    values.m_autoSaveFiles = record.autoSaveFiles() != 0;
    values.m_shutdownWindows = record.shutdownWindows() != 0;
    values.m_turnOffUps = record.turnOffUps() != 0;
    values.m_broadcastWarnings = record.broadcastWarnings() != 0;
    return values;
}

// A false result does not mean an untouched record: the flags, the delays and any text that fits
// have been written by then.
bool WriteValuesToRecord(const SettingsValues& values, SettingsRecord& record) {
    record.setBroadcastWarnings(values.m_broadcastWarnings ? 1 : 0);
    record.setTurnOffUps(values.m_turnOffUps ? 1 : 0);
    record.setAutoSaveFiles(values.m_autoSaveFiles ? 1 : 0);
    record.setShutdownWindows(values.m_shutdownWindows ? 1 : 0);
    record.setAcFailDelaySec(SecondsFromMinutes(values.m_acFailMinutes));
    record.setBatteryLowDelaySec(SecondsFromMinutes(values.m_batteryLowMinutes));
    record.setNotifyLeadSec(SecondsFromMinutes(values.m_notifyMinutes));
    record.setUpsOffDelayIndex(values.m_upsOffDelayIndex);
    // The two results are kept apart and combined at the end; joining the calls with && would skip
    // the path whenever the name does not fit.
    const bool nameFits = record.setCommunityName(values.m_communityName);
    const bool pathFits = record.setRunProgramPath(values.m_runProgramPath);
    record.setRunProgram(values.m_runProgram ? 1 : 0);
    return nameFits && pathFits;
}
