#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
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

// The same places under another root folder (a tree that tests build):
// root + "/sys/fs/cgroup", root + each system folder, root + the home folder.
// An empty root gives the machine's own.
SessionPlaces SessionPlacesUnder(const std::string& root);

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
// in brackets. No files: the service saves none itself; for the users in
// sessionEnded (whose applications saved what they would as their session
// ended) the files are marked as not known.
std::vector<ClosedApp> ClosedApplications(const std::vector<SessionApplication>& applications,
                                          const std::vector<uid_t>& sessionEnded = {});

// What the power-off closes in the users' sessions, as the service keeps it
// over the end of a countdown. A user whose window asked the session to end
// has its applications closed before zero, by the session end itself: those
// seen in the countdown's last kWatchSeconds count for that user, with the
// note that what they saved is not known. For everyone else only what runs
// at zero counts.
class ClosedApplicationsWatch {
public:
    static constexpr int kWatchSeconds = 30;

    explicit ClosedApplicationsWatch(SessionPlaces places = {}) : m_places(std::move(places)) {}

    // Looks at the sessions now; called each second of the countdown's last
    // kWatchSeconds and when a session end is reported.
    void Look();
    // A window said its session manager was asked to end uid's session.
    void SessionEndAsked(uid_t uid);
    // At zero: the list for CLOSEAPP.INI and the units skipped (for the
    // service's own log). Forgets the countdown afterwards.
    struct Closed {
        std::vector<ClosedApp> apps;
        std::vector<std::string> skippedUnits;
    };
    Closed AtZero();
    // The countdown stopped before zero.
    void Reset();

private:
    SessionPlaces m_places;
    std::vector<SessionApplication> m_seen;
    std::vector<uid_t> m_ended;
};
