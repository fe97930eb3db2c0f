/*
 * Compares the string table and the dialog templates with literal expectations. String lookups go
 * from an id straight to its text. Dialog checks fetch a template by id, then either walk its
 * controls or find one control and compare its rectangle with a table row. The general walk covers
 * layout rules that hold in each dialog listed there, while the table pins the spots where the
 * three status skins part ways, so moving a control in a skin may mean changing its row too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "res/DialogTemplates.h"
#include "res/StringTable.h"

namespace {

struct StringCase {
    int id;
    const char* text;
};

// The texts users see, byte for byte, including their odd spacing and spelling.
const StringCase kStrings[] = {
    {103, "Network sockets initialization failed."},
    {104, "AC Failure"},
    {105, "Battery Low"},
    {108, "Scheduled Shutdown Warning."},
    {109, "Scheduled Shutdown Aborted."},
    {113, "AC Normal"},
    {114, "Battery Normal"},
    {115, "connect to"},
    {116, "disconnected"},
    {117, "connected"},
    {118, "Time"},
    {119, "Description"},
    {120, "Pylonwatch"},
    {121, "Host address"},
    {124, "Are you sure to clear all event?"},
    {125, "Warning"},
    {126, "00:00:00"},
    {127, "Information"},
    {128, "initialization failed,please check pylonwatch service."},
    {129, "Lost connection to UPS"},
    {130, "Connection to UPS recovered"},
};

TEST(StringTable, EveryIdHasItsExactText) {
    for (const StringCase& c : kStrings) {
        EXPECT_STREQ(ResString(c.id), c.text) << "string " << c.id;
    }
}

// EXPECT_STREQ tells a null pointer from an empty string, so an unknown id has to give a real,
// empty text that callers can use without a check.
TEST(StringTable, UnknownIdIsEmpty) { EXPECT_STREQ(ResString(99999), ""); }

TEST(DialogTemplates, ControlsLieInsideTheirDialogAndIdsAreUnique) {
    for (int id : {IDD_ABOUTBOX, IDD_SETTINGS, IDD_CLOSED_FILES, IDD_STATUS_NORMAL, IDD_QUERY,
                   IDD_WAIT, IDD_STATUS_LOW_COLOUR, IDD_EVENT_LOG, IDD_STATUS_LARGE_FONTS}) {
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr) << id;
        // A fresh set for each dialog: ids may recur between dialogs, as 1056 does in two of the
        // skins, but not within one.
        std::set<int> ids;
        for (const ControlTemplate& c : t->controls) {
            // The combo box's rectangle includes its drop-down list, which may
            // reach below the dialog.
            if (c.kind != ControlKind::ComboBox) {
                // Touching the edge is allowed. The normal skin's event list, for example, ends at
                // 112 + 126 = 238 of 240 across and at 109 + 40 = 149 of 154 down.
                EXPECT_LE(c.rect.x + c.rect.cx, t->cx) << "dialog " << id << " control " << c.id;
                EXPECT_LE(c.rect.y + c.rect.cy, t->cy) << "dialog " << id << " control " << c.id;
            }
            // IDC_STATIC is the one id that several controls of a dialog may share, so it stays
            // out of the uniqueness check.
            if (c.id != IDC_STATIC) {
                EXPECT_TRUE(ids.insert(c.id).second) << "dialog " << id << " repeats " << c.id;
            }
        }
    }
}

struct SkinPlaceCase {
    const char* name;
    int dialog;
    int control;
    DialogUnitRect rect;
};

// The three skins differ only in these places.
const SkinPlaceCase kSkinPlaces[] = {
    {"NormalConnectionLamp", IDD_STATUS_NORMAL, 1061, {158, 34, 11, 11}},
    {"LowColourConnectionLamp", IDD_STATUS_LOW_COLOUR, 1061, {159, 34, 11, 11}},
    {"LowColourAcLamp", IDD_STATUS_LOW_COLOUR, 1056, {120, 54, 11, 11}},
    {"LargeFontsAcLamp", IDD_STATUS_LARGE_FONTS, 1056, {118, 55, 11, 11}},
    {"LowColourHostText", IDD_STATUS_LOW_COLOUR, 1058, {164, 53, 55, 14}},
    {"LargeFontsCountdownLamp", IDD_STATUS_LARGE_FONTS, 1075, {60, 120, 11, 11}},
    {"LargeFontsCountdownText", IDD_STATUS_LARGE_FONTS, 1064, {67, 115, 34, 9}},
    {"LowColourEventLogButton", IDD_STATUS_LOW_COLOUR, 1050, {4, 93, 30, 30}},
    {"LargeFontsEventLogButton", IDD_STATUS_LARGE_FONTS, 1050, {13, 95, 30, 30}},
    {"NormalEventList", IDD_STATUS_NORMAL, 1030, {112, 109, 126, 40}},
};

class StatusSkinPlaces : public testing::TestWithParam<SkinPlaceCase> {};

TEST_P(StatusSkinPlaces, ControlSitsWhereItsSkinPutsIt) {
    const SkinPlaceCase& c = GetParam();
    const DialogTemplate* t = FindDialogTemplate(c.dialog);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cx, 240);
    EXPECT_EQ(t->cy, 154);
    const ControlTemplate* control = t->Find(c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->rect.x, c.rect.x);
    EXPECT_EQ(control->rect.y, c.rect.y);
    EXPECT_EQ(control->rect.cx, c.rect.cx);
    EXPECT_EQ(control->rect.cy, c.rect.cy);
}

INSTANTIATE_TEST_SUITE_P(Skins, StatusSkinPlaces, testing::ValuesIn(kSkinPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The settings store a position in this list, not the seconds, so inserting or reordering entries
// would change what a saved index means. Index 17 is the last entry, 600. Positions 8 and 9 pin
// the place where the list jumps from 60 to 120.
TEST(DialogTemplates, UpsOffDelayEntriesAreTheEighteenDelaysInOrder) {
    const auto& entries = UpsOffDelayEntries();
    ASSERT_EQ(entries.size(), 18u);
    EXPECT_STREQ(entries.front(), "12");
    EXPECT_STREQ(entries[8], "60");
    EXPECT_STREQ(entries[9], "120");
    EXPECT_STREQ(entries.back(), "600");
}

}  // namespace
