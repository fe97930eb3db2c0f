/*
 * Builds a cgroup tree and desktop files in a temporary folder and checks how running graphical
 * applications are found for each user and turned into the list for CLOSEAPP.INI. The tests follow
 * the data: a unit name gives candidate desktop ids, a desktop entry gives the shown name,
 * ReadSessionApplications joins the two over the tree, and ClosedApplications folds the result
 * into entries. ClosedApplicationsWatch remembers state between a look and zero, so its tests
 * depend on the order of calls. The SessionTree fixture hands its folders to the code through
 * Places().
 */
#include "service/action/SessionApplications.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "service/store/CloseAppIni.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// ---- unit names -------------------------------------------------------------

struct UnitCase {
    const char* name;
    // The doubled backslashes are C++ escapes: the unit name itself holds one backslash followed
    // by x2d, which stands for a dash that belongs to the id.
    const char* unit;
    // The order matters, as the vectors are compared element by element: the id without the
    // launcher part is tried first, the one with it second. An empty list means the unit is not
    // taken for an application.
    std::vector<std::string> ids;
};

// clang-format off
const UnitCase kUnits[] = {
    {"GnomeScope",            "app-gnome-org.gnome.TextEditor-4242.scope",   {"org.gnome.TextEditor", "gnome-org.gnome.TextEditor"}},
    {"EscapedDashInId",       "app-gnome-firefox\\x2desr-1711.scope",         {"firefox-esr", "gnome-firefox-esr"}},
    {"ScopeWithoutLauncher",  "app-org.kde.dolphin-30211.scope",              {"org.kde.dolphin"}},
    {"ServiceWithRandom",     "app-org.kde.konsole@0a1b2c.service",           {"org.kde.konsole"}},
    {"ServiceWithLauncher",   "app-kde-org.kde.kate@f00.service",             {"org.kde.kate", "kde-org.kde.kate"}},
    {"ServiceWithoutRandom",  "app-flatpak-org.mozilla.firefox.service",      {"org.mozilla.firefox", "flatpak-org.mozilla.firefox"}},
    {"Autostart",             "app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify-autostart.service",
                                                                               {"org.gnome.Evolution-alarm-notify", "gnome-org.gnome.Evolution-alarm-notify"}},
    {"UnescapedDashes",       "app-gnome-gnome-terminal-99.scope",            {"gnome-terminal", "gnome-gnome-terminal"}},
    {"NotAnApplication",      "dbus.service",                                 {}},
    {"ScopeWithoutRandom",    "app-firefox.scope",                            {}},
    {"OtherKind",             "app-gnome-firefox-1.slice",                    {}},
    {"EmptyPart",             "app--firefox-1.scope",                         {}},
    {"SlashIsNoId",           "app-\\x2e\\x2e\\x2fetc-1.scope",               {}},
    {"DotDotIsNoId",          "app-\\x2e\\x2e-1.scope",                       {}},
};
// clang-format on

class UnitNameTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitNameTest, GivesTheDesktopIdsToTry) {
    EXPECT_EQ(ApplicationIdsOfUnit(GetParam().unit), GetParam().ids);
}

// The name field ends up in the test's name, so a new row needs a unique one made of letters and
// digits; GoogleTest rejects blanks, dots and dashes there.
INSTANTIATE_TEST_SUITE_P(Units, UnitNameTest, ::testing::ValuesIn(kUnits),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- desktop files ----------------------------------------------------------

struct EntryCase {
    const char* name;
    const char* text;
    std::optional<std::string> shownName;  // nullopt: no entry
    // Compared only when an entry is expected, so its value in the nullopt rows has no effect.
    bool shown;
};

// clang-format off
const EntryCase kEntries[] = {
    {"Plain",           "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=x\n", "Text Editor", true},
    {"Blanks",          "# c\n[Desktop Entry]\n Type = Application \nName = Files\n",     "Files",       true},
    {"Escapes",         "[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\n",           "A B\\C",      true},
    {"LocalisedIgnored","[Desktop Entry]\nType=Application\nName[de]=Texteditor\nName=Text Editor\n", "Text Editor", true},
    {"NoDisplay",       "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n", "Helper",    false},
    {"Hidden",          "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n",    "Gone",        false},
    {"Link",            "[Desktop Entry]\nType=Link\nName=Web\n",                          "Web",         false},
    {"ActionNameLater", "[Desktop Entry]\nType=Application\nName=Mail\n[Desktop Action New]\nName=New Message\n", "Mail", true},
    {"NoName",          "[Desktop Entry]\nType=Application\n",                             std::nullopt,  false},
    {"OtherGroupFirst", "[Other]\nName=X\n[Desktop Entry]\nName=Y\n",                      std::nullopt,  false},
};
// clang-format on

class DesktopEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntryTest, ReadsNameAndWhetherMenusShowIt) {
    pwtest::TempDir dir;
    const std::string path = dir.str() + "/x.desktop";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadDesktopEntry opens it.
    std::ofstream(path) << GetParam().text;
    const std::optional<DesktopEntry> entry = ReadDesktopEntry(path);
    // ASSERT rather than EXPECT: if an entry came back where none is expected, going on would
    // dereference an empty shownName below.
    ASSERT_EQ(entry.has_value(), GetParam().shownName.has_value());
    if (entry) {
        EXPECT_EQ(entry->name, *GetParam().shownName);
        EXPECT_EQ(entry->shown, GetParam().shown);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, DesktopEntryTest, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a cgroup tree of the test's own ----------------------------------------

// user.slice/user-<uid>.slice/user@<uid>.service/app.slice under a root of
// the test's own, with desktop files in a home and a system folder per test.
class SessionTree : public ::testing::Test {
protected:
    // Only computes the path and creates nothing, so tests can also use it to name a unit's folder
    // for removal.
    fs::path AppSlice(uid_t uid) {
        const std::string u = std::to_string(uid);
        return m_root.path() / "cgroup" / "user.slice" / ("user-" + u + ".slice") /
               ("user@" + u + ".service") / "app.slice";
    }
    // A unit's cgroup; populated: what its cgroup.events says (none: no file).
    void Unit(uid_t uid, const fs::path& relative, std::optional<bool> populated = std::nullopt) {
        // The relative path may have several parts, as for a scope nested in a slice; the parents
        // are created too, but only the last folder gets the cgroup files.
        const fs::path dir = AppSlice(uid) / relative;
        fs::create_directories(dir);
        std::ofstream(dir / "cgroup.procs") << "1234\n";
        // Three cases: true writes "populated 1", false writes "populated 0" as for a unit whose
        // processes are gone, and nullopt leaves the file out. A unit without the file still
        // counts as running in the tests below.
        if (populated) {
            std::ofstream(dir / "cgroup.events")
                << "populated " << (*populated ? 1 : 0) << "\nfrozen 0\n";
        }
    }
    // The data folder is the one above "applications", such as .local/share in a home. The extra
    // lines follow Name directly, so they belong to the [Desktop Entry] group and each needs its
    // own line end.
    void Desktop(const fs::path& dataDir, const std::string& id, const std::string& name,
                 const std::string& extra = {}) {
        fs::create_directories(dataDir / "applications");
        std::ofstream(dataDir / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\n" << extra;
    }
    fs::path Home(uid_t uid) { return m_root.path() / ("home" + std::to_string(uid)); }
    fs::path System() { return m_root.path() / "usr-share"; }

    SessionPlaces Places() {
        SessionPlaces places;
        places.cgroupRoot = (m_root.path() / "cgroup").string();
        places.systemDataDirs = {System().string()};
        // The callback captures the fixture, so the places, and a watch made from them, must not
        // be used after the test's fixture is gone.
        places.homeOf = [this](uid_t uid) { return Home(uid).string(); };
        return places;
    }

    // GoogleTest makes a new fixture object for each test, so units and desktop files of one test
    // do not show up in another.
    pwtest::TempDir m_root;
};

TEST_F(SessionTree, ListsEachUsersApplicationsByTheirDesktopNames) {
    Desktop(System(), "org.gnome.TextEditor", "Text Editor");
    Desktop(System(), "firefox-esr", "Firefox ESR");
    Desktop(Home(1000) / ".local/share", "my-notes", "My Notes");
    Unit(1000, "app-gnome-org.gnome.TextEditor-4242.scope", true);
    Unit(1000, "app-gnome-my\\x2dnotes-77.scope");
    Unit(1001, "app-firefox\\x2desr@abc.service", true);
    // Nested in a slice of its own.
    Unit(1001, "app-org.gnome.TextEditor.slice/app-gnome-org.gnome.TextEditor-9.scope");

    const SessionApplicationsRead read = ReadSessionApplications(Places());
    // Sorted by user id, then by unit name, although the units were created in another order. The
    // nested scope appears under its own name, without the slice around it.
    const std::vector<SessionApplication> expected = {
        {1000, "app-gnome-my\\x2dnotes-77.scope", "my-notes", "My Notes"},
        {1000, "app-gnome-org.gnome.TextEditor-4242.scope", "org.gnome.TextEditor", "Text Editor"},
        {1001, "app-firefox\\x2desr@abc.service", "firefox-esr", "Firefox ESR"},
        {1001, "app-gnome-org.gnome.TextEditor-9.scope", "org.gnome.TextEditor", "Text Editor"},
    };
    EXPECT_EQ(read.applications, expected);
    EXPECT_TRUE(read.skippedUnits.empty());
}

TEST_F(SessionTree, TheUsersOwnDesktopFileComesFirst) {
    Desktop(System(), "org.gnome.TextEditor", "Text Editor");
    // The same id as in the system folder, so a single result with this name shows that the home
    // is searched first and that the second match adds nothing.
    Desktop(Home(1000) / ".local/share", "org.gnome.TextEditor", "My Editor");
    Unit(1000, "app-gnome-org.gnome.TextEditor-1.scope");
    const SessionApplicationsRead read = ReadSessionApplications(Places());
    ASSERT_EQ(read.applications.size(), 1u);
    EXPECT_EQ(read.applications[0].name, "My Editor");
}

TEST_F(SessionTree, SkipsWhatIsNoGraphicalApplicationOrHasEnded) {
    Desktop(System(), "org.gnome.TextEditor", "Text Editor");
    Desktop(System(), "helper", "Helper", "NoDisplay=true\n");
    Unit(1000, "app-gnome-org.gnome.TextEditor-1.scope", false);  // its processes are gone
    Unit(1000, "app-gnome-helper-2.scope");                       // not shown in menus
    Unit(1000, "app-gnome-unknown-3.scope");                      // no desktop file
    Unit(1000, "dbus.service");                                   // no application unit
    Unit(1000, "pipewire.service");
    const SessionApplicationsRead read = ReadSessionApplications(Places());
    EXPECT_TRUE(read.applications.empty());
    // Only running application units without a desktop entry that menus show are reported as
    // skipped. The ended scope and the two plain services are left out silently.
    EXPECT_EQ(read.skippedUnits,
              (std::vector<std::string>{"app-gnome-helper-2.scope", "app-gnome-unknown-3.scope"}));
}

TEST_F(SessionTree, NoTreeOrNoSessionGivesNoApplications) {
    // Nothing has been created under the cgroup root yet: a missing tree is an empty result, not
    // an error.
    EXPECT_TRUE(ReadSessionApplications(Places()).applications.empty());
    // A user slice without a user@ service below it, followed by one whose name holds no numeric
    // user id.
    fs::create_directories(m_root.path() / "cgroup" / "user.slice" / "user-1000.slice");
    fs::create_directories(m_root.path() / "cgroup" / "user.slice" / "user-abc.slice" /
                           "user@abc.service" / "app.slice" / "app-x-1.scope");
    EXPECT_TRUE(ReadSessionApplications(Places()).applications.empty());
}

TEST_F(SessionTree, WatchCountsWhatASessionEndClosedBeforeZero) {
    Desktop(System(), "org.gnome.TextEditor", "Text Editor");
    Desktop(System(), "firefox-esr", "Firefox ESR");
    Unit(1000, "app-gnome-org.gnome.TextEditor-1.scope");
    Unit(1001, "app-gnome-firefox\\x2desr-2.scope");
    ClosedApplicationsWatch watch(Places());
    // Records what runs now: the text editor of user 1000 and Firefox of user 1001.
    watch.Look();
    // User 1000's window had the session end; both applications are gone by
    // zero, one closed by that session end, the other by its user.
    watch.SessionEndAsked(1000);
    fs::remove_all(AppSlice(1000) / "app-gnome-org.gnome.TextEditor-1.scope");
    fs::remove_all(AppSlice(1001) / "app-gnome-firefox\\x2desr-2.scope");
    // Started after the look, so it can get into the result only if the tree is read again at
    // zero.
    Unit(1001, "app-gnome-org.gnome.TextEditor-3.scope");
    // Combines what still runs with what the session end closed: the editor of 1001 is in the
    // tree, the editor of 1000 is remembered. Firefox is dropped, as no session end was asked of
    // 1001. The second call below finds one user only, hence a name without a suffix.
    const ClosedApplicationsWatch::Closed closed = watch.AtZero();
    const std::vector<ClosedApp> expected = {
        {"Text Editor (1000)", {}, true},
        {"Text Editor (1001)", {}, false},
    };
    // Names of accounts that may exist on this machine are not compared.
    ASSERT_EQ(closed.apps.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Checks the start only, since the part in brackets is an account name or a number,
        // depending on the machine.
        EXPECT_EQ(closed.apps[i].name.rfind("Text Editor (", 0), 0u) << closed.apps[i].name;
        EXPECT_TRUE(closed.apps[i].files.empty()) << i;
        EXPECT_EQ(closed.apps[i].filesNotKnown, expected[i].filesNotKnown) << i;
    }
    // Forgotten after zero: the next countdown starts from nothing.
    EXPECT_EQ(watch.AtZero().apps, (std::vector<ClosedApp>{{"Text Editor", {}}}));
}

TEST_F(SessionTree, WatchResetForgetsTheSessionEnd) {
    Desktop(System(), "org.gnome.TextEditor", "Text Editor");
    Unit(1000, "app-gnome-org.gnome.TextEditor-1.scope");
    ClosedApplicationsWatch watch(Places());
    watch.SessionEndAsked(1000);
    watch.Reset();
    // Removed after the reset, so the tree is empty at zero and an entry could come only from
    // something the watch still remembered.
    fs::remove_all(AppSlice(1000) / "app-gnome-org.gnome.TextEditor-1.scope");
    EXPECT_TRUE(watch.AtZero().apps.empty());
}

TEST_F(SessionTree, PlacesUnderARootPrefixEveryFolder) {
    const SessionPlaces places = SessionPlacesUnder("/tmp/r");
    EXPECT_EQ(places.cgroupRoot, "/tmp/r/sys/fs/cgroup");
    EXPECT_EQ(places.systemDataDirs.front(), "/tmp/r/usr/local/share");
    EXPECT_EQ(places.homeOf(0).rfind("/tmp/r/", 0), 0u);
    // An empty root leaves the absolute system paths as they are.
    EXPECT_EQ(SessionPlacesUnder("").cgroupRoot, "/sys/fs/cgroup");
}

// ---- the list for CLOSEAPP.INI ----------------------------------------------

TEST(ClosedApplicationsList, OneEntryPerApplicationAndUserWithoutFiles) {
    const std::vector<SessionApplication> apps = {
        {1000, "app-a-1.scope", "org.gnome.TextEditor", "Text Editor"},
        {1000, "app-a-2.scope", "org.gnome.TextEditor", "Text Editor"},
        {1000, "app-b-1.scope", "firefox-esr", "Firefox ESR"},
    };
    // The two editor units share user and id and fold into one entry at the place of the first.
    // With a single user no name gets a suffix.
    const std::vector<ClosedApp> expected = {{"Text Editor", {}}, {"Firefox ESR", {}}};
    EXPECT_EQ(ClosedApplications(apps), expected);
    EXPECT_TRUE(ClosedApplications({}).empty());
}

TEST(ClosedApplicationsList, NamesTheUserWhenSeveralHaveApplications) {
    const uid_t unnamed = 3999999;  // an account without a passwd entry
    const std::vector<SessionApplication> apps = {
        {0, "app-a-1.scope", "org.gnome.TextEditor", "Text Editor"},
        {unnamed, "app-a-2.scope", "org.gnome.TextEditor", "Text Editor"},
    };
    // The same id under two users stays two entries, told apart by the account name or, where
    // there is none, by the number.
    const std::vector<ClosedApp> expected = {{"Text Editor (root)", {}},
                                             {"Text Editor (3999999)", {}}};
    EXPECT_EQ(ClosedApplications(apps), expected);
}

TEST(ClosedApplicationsList, FilesAreNotKnownOnlyForTheUsersWhoseSessionEnded) {
    const std::vector<SessionApplication> apps = {
        {0, "app-a-1.scope", "a", "A"},
        {1, "app-b-1.scope", "b", "B"},
    };
    // The second argument holds the user ids whose session was ended; here only the owner of B is
    // among them.
    const std::vector<ClosedApp> closed = ClosedApplications(apps, {1});
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_FALSE(closed[0].filesNotKnown);
    EXPECT_TRUE(closed[1].filesNotKnown);
    // The list stays empty and the flag alone carries the fact; the formatter turns it into a
    // count of 1 and a fixed line as File0.
    EXPECT_TRUE(closed[1].files.empty());
    // CLOSEAPP.INI says so in the file list, rather than naming any file.
    EXPECT_NE(FormatCloseAppIni(closed).find("FileNumber=1\nFile0=" +
                                            std::string(kFilesNotKnownLine) + "\n"),
              std::string::npos);
}

}  // namespace
