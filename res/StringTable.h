#pragma once

// The program's string table: every user-visible text that has an id.
enum StringId : int {
    IDS_SOCKETS_FAILED = 103,
    IDS_AC_FAILURE = 104,
    IDS_BATTERY_LOW = 105,
    IDS_SHUTDOWN_WARNING = 108,
    IDS_SHUTDOWN_ABORTED = 109,
    IDS_AC_NORMAL = 113,
    IDS_BATTERY_NORMAL = 114,
    IDS_CONNECT_TO = 115,
    IDS_DISCONNECTED = 116,
    IDS_CONNECTED = 117,
    IDS_TIME = 118,
    IDS_DESCRIPTION = 119,
    IDS_APP_TITLE = 120,
    IDS_HOST_ADDRESS = 121,
    IDS_CLEAR_ALL_QUESTION = 124,
    IDS_WARNING = 125,
    IDS_COUNTDOWN_ZERO = 126,
    IDS_INFORMATION = 127,
    IDS_INIT_FAILED = 128,
    IDS_UPS_LOST = 129,
    IDS_UPS_RECOVERED = 130,
};

// The text of a string id, exactly as the program shows it; "" for an id that
// the table does not hold.
const char* ResString(int id);
