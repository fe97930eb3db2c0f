#pragma once

#include <span>
#include <string>
#include <vector>

// An application the service closes before a shutdown, with the files it
// saved for it. filesNotKnown: the application itself saved what it would
// (its session ended before the power-off), and which files those were is
// not known; the file list then holds kFilesNotKnownLine instead.
struct ClosedApp {
    std::string name;
    std::vector<std::string> files;
    bool filesNotKnown = false;
    friend bool operator==(const ClosedApp&, const ClosedApp&) = default;
};

constexpr const char* kFilesNotKnownLine =
    "(not known: saved by the application)";

// The text of CLOSEAPP.INI that the monitor's closed files dialog reads:
//   [Main]  AppNumber=n, App0..App<n-1>=name
//   [name]  FileNumber=m, File0..File<m-1>=path (for an application whose
//           files are not known, the one line kFilesNotKnownLine)
// One section per distinct name (a repeated name shares its first section).
// Line breaks inside names or paths are replaced by blanks, so one value
// cannot become several keys.
std::string FormatCloseAppIni(std::span<const ClosedApp> apps);

// Writes the file atomically to dir/CLOSEAPP.INI: readable by its owner
// alone, or by everyone when shared (the system service's file, which the
// window of whoever is logged in reads).
bool WriteCloseAppIni(const std::string& dir, std::span<const ClosedApp> apps, std::string* error,
                      bool shared = false);

constexpr const char* kCloseAppIniName = "CLOSEAPP.INI";
