/*
 * Finds the desktop applications that run in the users' sessions from systemd's cgroup tree, and
 * turns them into the list of closed applications. ReadSessionApplications goes through the user
 * slices, a Finder walks each one's app.slice, and the unit names yield ids whose desktop files
 * give the names to show. ClosedApplicationsWatch remembers applications between calls, because
 * those of an ended session can no longer be found: Look and SessionEndAsked collect them, and
 * AtZero joins them to a fresh reading and starts over.
 */
#include "service/action/SessionApplications.h"

#include <pwd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "link/ServiceAccount.h"

namespace fs = std::filesystem;

namespace {

// Empty when the user has no entry or the lookup fails, which includes an entry too large for the
// buffer.
std::string PasswdHome(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        entry.pw_dir == nullptr) {
        return {};
    }
    return entry.pw_dir;
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// systemd writes a byte that may not stand in a unit name as \xNN.
std::string Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // All four characters must be there, so a sequence cut short is copied as it stands. A
        // full one such as \x2d becomes "-".
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Empty parts are kept: "a--b" gives "a", "" and "b", which lets ApplicationIdsOfUnit refuse such
// a name. The parts point into the caller's text and must not outlive it.
std::vector<std::string_view> SplitDashes(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = text.find('-', start);
        parts.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
        if (dash == std::string_view::npos) {
            return parts;
        }
        start = dash + 1;
    }
}

std::string Join(const std::vector<std::string_view>& parts, std::size_t from) {
    std::string joined;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) joined += '-';
        joined += parts[i];
    }
    return joined;
}

// A desktop file's value: \s \n \t \r \\ stand for what they name.
std::string DesktopValue(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) {
            const char next = raw[++i];
            switch (next) {
                case 's': out += ' '; break;
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                // This also covers the doubled backslash. A single backslash at the very end never
                // gets here and is kept.
                default: out += next; break;
            }
        } else {
            out += raw[i];
        }
    }
    return out;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// A unit's cgroup says "populated 0" once its last process is gone; systemd
// removes it soon after. Without the file (nothing to say) it counts.
bool Populated(const fs::path& cgroup) {
    std::ifstream events(cgroup / "cgroup.events");
    if (!events) {
        return true;
    }
    std::string line;
    while (std::getline(events, line)) {
        if (line.rfind("populated ", 0) == 0) {
            return Trim(std::string_view(line).substr(10)) != "0";
        }
    }
    return true;
}

std::optional<uid_t> UidOfSlice(const std::string& name) {
    // user-<uid>.slice
    if (name.rfind("user-", 0) != 0 || !EndsWith(name, ".slice")) {
        return std::nullopt;
    }
    // Cuts off "user-" (5 characters) and ".slice" (6), so "user-1000.slice" leaves "1000". The
    // two cannot overlap, so the length does not go below zero.
    const std::string digits = name.substr(5, name.size() - 5 - 6);
    // Ten digits are enough for a 32-bit uid and keep std::stoull from throwing on overflow.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(digits);
    // 4294967295 is refused as well, because (uid_t)-1 conventionally means "no user".
    if (value > 0xFFFFFFFEull) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

// Serves one user, but appends to a result the caller shares among all users. The order of dirs
// matters: the first folder with a usable desktop file decides.
struct Finder {
    const SessionPlaces& places;
    uid_t uid;
    std::vector<std::string> dirs;
    SessionApplicationsRead& read;

    void Unit(const std::string& unit, const fs::path& cgroup) {
        if (!Populated(cgroup)) {
            return;
        }
        // Each id is tried in every folder before the next, less likely id. The first entry that
        // can be read settles the unit even if it is not to be shown, so a user's hidden copy
        // overrides a visible system one.
        for (const std::string& id : ApplicationIdsOfUnit(unit)) {
            for (const std::string& dir : dirs) {
                const std::optional<DesktopEntry> entry =
                    ReadDesktopEntry(dir + "/applications/" + id + ".desktop");
                if (!entry) {
                    continue;
                }
                if (entry->shown) {
                    read.applications.push_back({uid, unit, id, entry->name});
                } else {
                    read.skippedUnits.push_back(unit);
                }
                return;
            }
        }
        // No id led to a desktop file in any folder.
        read.skippedUnits.push_back(unit);
    }

    // Units, and the slices that group some of them, depth-limited so that
    // a strange tree cannot keep the service busy.
    void Slice(const fs::path& slice, int depth) {
        // A slice that is missing or cannot be read sets error and ends the loop without an
        // exception; children found before that are still handled.
        std::error_code error;
        std::vector<fs::path> children;
        for (fs::directory_iterator it(slice, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code kindError;
            // Links are not followed, so the walk stays inside the slice's own tree.
            if (it->is_directory(kindError) && !it->is_symlink(kindError)) {
                children.push_back(it->path());
            }
        }
        // Directory order is unspecified; sorting makes the result the same from one reading to
        // the next.
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            const std::string name = child.filename().string();
            if (EndsWith(name, ".slice")) {
                // The walk starts at depth 0, so slices up to four levels below app.slice are read
                // and deeper ones are passed over.
                if (depth < 4) {
                    Slice(child, depth + 1);
                }
            } else if (name.rfind("app-", 0) == 0 &&
                       (EndsWith(name, ".scope") || EndsWith(name, ".service"))) {
                Unit(name, child);
            }
        }
    }
};

}  // namespace

SessionPlaces SessionPlacesUnder(const std::string& root) {
    SessionPlaces places;
    if (root.empty()) {
        return places;
    }
    places.cgroupRoot = root + places.cgroupRoot;
    for (std::string& dir : places.systemDataDirs) {
        dir = root + dir;
    }
    // root is captured by copy because the function outlives this call. An unknown home stays
    // empty rather than turning into root itself, so that DesktopDataDirs leaves it out.
    places.homeOf = [root](uid_t uid) {
        const std::string home = PasswdHome(uid);
        return home.empty() ? home : root + home;
    };
    return places;
}

// The user's own folders come before the system's, which gives their desktop files precedence in
// Finder::Unit.
std::vector<std::string> DesktopDataDirs(const SessionPlaces& places, uid_t uid) {
    std::vector<std::string> dirs;
    const std::string home = places.homeOf ? places.homeOf(uid) : PasswdHome(uid);
    if (!home.empty() && home != "/") {
        dirs.push_back(home + "/.local/share");
        dirs.push_back(home + "/.local/share/flatpak/exports/share");
    }
    dirs.insert(dirs.end(), places.systemDataDirs.begin(), places.systemDataDirs.end());
    return dirs;
}

// Gives the ids a unit name may stand for, the likeliest first. "app-gnome-editor-1234.scope"
// splits into "gnome", "editor" and "1234"; the last part is dropped, leaving "editor" and then
// "gnome-editor" to try.
std::vector<std::string> ApplicationIdsOfUnit(const std::string& unit) {
    std::string_view rest(unit);
    if (rest.rfind("app-", 0) != 0) {
        return {};
    }
    rest.remove_prefix(4);
    std::vector<std::string_view> parts;
    if (EndsWith(rest, ".scope")) {
        rest.remove_suffix(6);
        parts = SplitDashes(rest);
        // The last part is the launcher's random string.
        if (parts.size() < 2) {
            return {};
        }
        parts.pop_back();
    } else if (EndsWith(rest, ".service")) {
        rest.remove_suffix(8);
        const std::size_t at = rest.find('@');
        if (at != std::string_view::npos) {
            rest = rest.substr(0, at);
        }
        parts = SplitDashes(rest);
        // Applications started at login: app-[<launcher>-]<id>-autostart.
        if (parts.size() >= 2 && parts.back() == "autostart") {
            parts.pop_back();
        }
    } else {
        return {};
    }
    if (std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) {
        return {};
    }
    std::vector<std::string> ids;
    // The check works on the unescaped id, where \x2f has already become a slash.
    auto add = [&ids](std::string id) {
        // An id names a file in a folder: nothing that leaves it.
        if (id.empty() || id.find('/') != std::string::npos || id == "." || id == ".." ||
            id.find('\0') != std::string::npos) {
            return;
        }
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(std::move(id));
        }
    };
    // With a launcher in front (the usual), then without; an id whose dashes
    // the launcher did not escape is tried whole.
    if (parts.size() >= 2) {
        // Unescaping must follow the split: in "gnome-my\x2dapp" the escaped dash belongs to the
        // id, giving "my-app" and not a third part.
        add(Unescape(Join(parts, 1)));
    }
    add(Unescape(Join(parts, 0)));
    return ids;
}

std::optional<DesktopEntry> ReadDesktopEntry(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return std::nullopt;
    }
    bool inEntry = false;
    bool sawGroup = false;
    std::optional<std::string> name;
    std::string type;
    bool noDisplay = false;
    bool hidden = false;
    std::string line;
    while (std::getline(file, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            // Only the first group is the entry; actions follow it.
            if (sawGroup) {
                // Leaving here keeps inEntry as the first group set it, which the test after the
                // loop relies on.
                break;
            }
            sawGroup = true;
            inEntry = text == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) {
            continue;
        }
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = Trim(text.substr(0, equals));
        const std::string value = DesktopValue(Trim(text.substr(equals + 1)));
        // Keys must match exactly, so a translated "Name[de]" is ignored and the plain name is
        // used.
        if (key == "Name") {
            name = value;
        } else if (key == "Type") {
            type = value;
        } else if (key == "NoDisplay") {
            noDisplay = value == "true";
        } else if (key == "Hidden") {
            hidden = value == "true";
        }
    }
    // Nothing is returned when the first group is not the desktop entry or has no name, and the
    // lookup goes on to the next folder. An entry that is merely hidden is returned, so that the
    // lookup stops there.
    if (!inEntry || !name || name->empty()) {
        return std::nullopt;
    }
    return DesktopEntry{*name, type == "Application" && !noDisplay && !hidden};
}

SessionApplicationsRead ReadSessionApplications(const SessionPlaces& places) {
    SessionApplicationsRead read;
    const fs::path users = fs::path(places.cgroupRoot) / "user.slice";
    std::error_code error;
    std::vector<std::pair<uid_t, fs::path>> slices;
    // If user.slice cannot be read, the result is simply empty.
    for (fs::directory_iterator it(users, error), end; !error && it != end; it.increment(error)) {
        if (const std::optional<uid_t> uid = UidOfSlice(it->path().filename().string())) {
            slices.emplace_back(*uid, it->path());
        }
    }
    std::sort(slices.begin(), slices.end());
    for (const auto& [uid, slice] : slices) {
        const fs::path apps =
            slice / ("user@" + std::to_string(uid) + ".service") / "app.slice";
        Finder finder{places, uid, DesktopDataDirs(places, uid), read};
        finder.Slice(apps, 0);
    }
    return read;
}

std::vector<ClosedApp> ClosedApplications(const std::vector<SessionApplication>& applications,
                                          const std::vector<uid_t>& sessionEnded) {
    // Users are counted before the list is built, because every name gets its user's name added as
    // soon as there is more than one.
    std::set<uid_t> users;
    for (const SessionApplication& app : applications) {
        users.insert(app.uid);
    }
    std::vector<ClosedApp> closed;
    std::set<std::pair<uid_t, std::string>> listed;
    for (const SessionApplication& app : applications) {
        // An application running in several units of one user is listed once; the same application
        // of another user gets its own entry.
        if (!listed.insert({app.uid, app.applicationId}).second) {
            continue;
        }
        ClosedApp entry;
        entry.name = users.size() > 1 ? app.name + " (" + UserNameOf(app.uid) + ")" : app.name;
        // The files are never filled in here. The flag makes CarryOutZero say they are not known
        // instead of counting zero.
        entry.filesNotKnown =
            std::find(sessionEnded.begin(), sessionEnded.end(), app.uid) != sessionEnded.end();
        closed.push_back(std::move(entry));
    }
    return closed;
}

namespace {

void AddNew(std::vector<SessionApplication>& to, const std::vector<SessionApplication>& from) {
    for (const SessionApplication& app : from) {
        if (std::find(to.begin(), to.end(), app) == to.end()) {
            to.push_back(app);
        }
    }
}

}  // namespace

void ClosedApplicationsWatch::Look() {
    AddNew(m_seen, ReadSessionApplications(m_places).applications);
}

void ClosedApplicationsWatch::SessionEndAsked(uid_t uid) {
    // The reading has to come first, while the session's applications are still there to be found.
    // Asking twice for one user is harmless.
    Look();
    if (std::find(m_ended.begin(), m_ended.end(), uid) == m_ended.end()) {
        m_ended.push_back(uid);
    }
}

ClosedApplicationsWatch::Closed ClosedApplicationsWatch::AtZero() {
    SessionApplicationsRead now = ReadSessionApplications(m_places);
    std::vector<SessionApplication> closed = now.applications;
    for (const SessionApplication& app : m_seen) {
        // An application seen earlier counts only if its user's session was asked to end. For
        // other users only what still runs is listed, since anything gone was not closed by the
        // end of a session.
        if (std::find(m_ended.begin(), m_ended.end(), app.uid) != m_ended.end()) {
            AddNew(closed, {app});
        }
    }
    // Groups the entries by user; being stable, it keeps each user's running applications ahead of
    // those only seen earlier.
    std::stable_sort(closed.begin(), closed.end(),
                     [](const SessionApplication& a, const SessionApplication& b) {
                         return a.uid < b.uid;
                     });
    Closed result{ClosedApplications(closed, m_ended),
                  std::move(now.skippedUnits)};
    // Must come after m_ended has been used above; without it, old applications would turn up in
    // the next list.
    Reset();
    return result;
}

void ClosedApplicationsWatch::Reset() {
    m_seen.clear();
    m_ended.clear();
}
