/*
 * Looks up user-visible texts by id in a constant table that is scanned from the top, so the order
 * of its entries does not matter as long as no id occurs twice.
 */
#include "res/StringTable.h"

namespace {

struct StringEntry {
    int id;
    const char* text;
};

constexpr StringEntry kStrings[] = {
    {IDS_SOCKETS_FAILED, "Network sockets initialization failed."},
    {IDS_AC_FAILURE, "AC Failure"},
    {IDS_BATTERY_LOW, "Battery Low"},
    {IDS_SHUTDOWN_WARNING, "Scheduled Shutdown Warning."},
    {IDS_SHUTDOWN_ABORTED, "Scheduled Shutdown Aborted."},
    {IDS_AC_NORMAL, "AC Normal"},
    {IDS_BATTERY_NORMAL, "Battery Normal"},
    {IDS_CONNECT_TO, "connect to"},
    {IDS_DISCONNECTED, "disconnected"},
    {IDS_CONNECTED, "connected"},
    {IDS_TIME, "Time"},
    {IDS_DESCRIPTION, "Description"},
    {IDS_APP_TITLE, "Pylonwatch"},
    {IDS_HOST_ADDRESS, "Host address"},
    {IDS_CLEAR_ALL_QUESTION, "Are you sure to clear all event?"},
    {IDS_WARNING, "Warning"},
    {IDS_COUNTDOWN_ZERO, "00:00:00"},
    {IDS_INFORMATION, "Information"},
    {IDS_INIT_FAILED, "initialization failed,please check pylonwatch service."},
    {IDS_UPS_LOST, "Lost connection to UPS"},
    {IDS_UPS_RECOVERED, "Connection to UPS recovered"},
};

}  // namespace

// The pointer leads to a string literal: it stays valid for the whole run and must not be freed.
// The ids have gaps (105 is followed by 108), so they are compared and not used as an index.
const char* ResString(int id) {
    for (const StringEntry& entry : kStrings) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return "";
}
