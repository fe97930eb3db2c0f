#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service/store/CloseAppIni.h"

// The graphical applications running in the users' desktop sessions, as
// systemd's per-user managers keep them: every application that GNOME, KDE
// and most launchers start runs in a unit of its own under
//   <cgroup root>/user.slice/user-<uid>.slice/user@<uid>.service/app.slice/
// named app-[<launcher>-]<application id>-<random>.scope or
// app-[<launcher>-]<application id>[@<random>].service, where the
// application id is its desktop file's name without ".desktop" and a dash
// inside it is written \x2d. A power-off closes them all.

// One application unit found, with what its desktop file says.
struct SessionApplication {
    uid_t uid = 0;
    std::string unit;           // the unit's name, as systemd wrote it
    std::string applicationId;  // the desktop file's id, without ".desktop"
    std::string name;           // the desktop file's Name
    bool operator==(const SessionApplication&) const = default;
};

// Where to look: the cgroup tree's root, and for a user the folders whose
// applications/ subfolder holds desktop files, most important first.
struct SessionPlaces {
    std::string cgroupRoot = "/sys/fs/cgroup";
    // Tried after the user's own folders.
    std::vector<std::string> systemDataDirs = {"/usr/local/share", "/usr/share",
                                               "/var/lib/flatpak/exports/share",
                                               "/var/lib/snapd/desktop"};
    // A user's home folder, empty when unknown (the passwd entry by default).
    std::function<std::string(uid_t)> homeOf;
};

// The user's folders (~/.local/share and its flatpak exports), then the
// system's.
std::vector<std::string> DesktopDataDirs(const SessionPlaces& places, uid_t uid);

// The candidate application ids of a unit's name, most likely first; none
// when the name is not an application unit's.
std::vector<std::string> ApplicationIdsOfUnit(const std::string& unit);

// What a desktop file says that matters here.
struct DesktopEntry {
    std::string name;
    bool shown = false;  // an application that menus show (Type=Application,
                         // neither NoDisplay nor Hidden)
};
// Reads the [Desktop Entry] group of a desktop file; nothing when it cannot
// be read or has no Name.
std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path);

// Units skipped because nothing says they are graphical applications: no
// desktop file in the data dirs, or one that menus do not show (background
// helpers started at login, for instance).
struct SessionApplicationsRead {
    std::vector<SessionApplication> applications;  // by uid, then unit name
    std::vector<std::string> skippedUnits;
};

// Every application unit running now (a unit whose cgroup says it holds no
// process any more is not counted), in every user's app.slice, sub-slices
// included.
SessionApplicationsRead ReadSessionApplications(const SessionPlaces& places);

// The list for CLOSEAPP.INI: each application once per user, by its Name;
// when more than one user's applications are listed, the user's name follows
// in brackets. No files: the service saves none itself. filesNote, when
// given, stands as the one line under the applications of the users listed
// in notedUids.
std::vector<ClosedApp> ClosedApplications(const std::vector<SessionApplication>& applications,
                                          const std::vector<uid_t>& notedUids = {},
                                          const std::string& filesNote = {});
