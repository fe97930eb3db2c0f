#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// What CLOSEAPP.INI, written by the service, records about the applications
// it closed:
//   [Main]       AppNumber=n, App0..App<n-1> = application names
//   [<name>]     FileNumber=m, File0..File<m-1> = saved files
// A count of zero or less gives no lines; a count larger than the keys present
// gives empty lines for the missing keys, as a missing key reads as "".
//
// A damaged count such as 2147483647 must not make the dialog list two
// billion lines: lists stop at kMaxListLines lines. The file is read once per
// call, and every key is looked up in that one reading, so a call costs one
// read of the file however large the count.
constexpr int kMaxListLines = 10000;

// Where the service this window talks to keeps its files: the user's own
// DataDirectory(), unless the service port 127.0.0.1:13012 is held by root or
// by the account `pylonwatch`, the system service (pylonwatchd --system),
// whose files are in SystemDataDirectory(). Another user's service is not
// believed by the window, so its files are not looked for.
std::string ServiceDataDirectory();
// The same choice for a known holder of the service port (none: no holder,
// or the kernel could not tell).
std::string ServiceDataDirectoryFor(std::optional<uid_t> portHolder);

// CLOSEAPP.INI in that directory.
std::string ClosedFilesIniPath();
std::string ClosedFilesIniPathFor(std::optional<uid_t> portHolder);

// The names of the closed applications, in "App%d" order.
std::vector<std::string> ReadClosedApplications(const std::string& iniPath);
// The saved files of the application at position appIndex of that list.
std::vector<std::string> ReadSavedFiles(const std::string& iniPath, int appIndex);
