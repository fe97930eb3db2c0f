/*
 * Describes the program's dialogs as plain data: size, font, caption and an ordered list of
 * controls in dialog units. No widget is made here; BuildTemplateControls turns a template into
 * widgets and pixels. One builder function per dialog returns a template by value, and the status
 * window's builder runs once for each of its three layouts. AllTemplates gathers the results in a
 * single static vector on first use. A caller gets a dialog by id through FindDialogTemplate, then
 * a control in it through DialogTemplate::Find, and both hand out pointers into that shared,
 * constant vector.
 */
#include "res/DialogTemplates.h"

#include <array>

namespace {

using K = ControlKind;

// --- Status window (three skins; they differ only in a few places) ---------

struct StatusControlRow {
    // Unique within this table but not across dialogs: 1056 is a picture here and a check box in
    // the settings, so an id means something only together with its template.
    int id;
    ControlKind kind;
    const char* text;
    std::uint32_t style;
    // A new row needs all three rectangles. One left out is not taken from normal; it gets its
    // default value.
    DialogUnitRect normal;
    // Differs from normal in a few rows only, such as 1058, which is 55 units wide here instead of
    // 70.
    DialogUnitRect lowColour;
    DialogUnitRect largeFonts;
};

constexpr std::uint32_t kOwnerButton = CS_OWNERDRAW | CS_TABSTOP;
constexpr std::uint32_t kListStyle = CS_VSCROLL | CS_TABSTOP | CS_NOSEL | CS_SCROLL_ALWAYS |
                                     CS_NOINTEGRALHEIGHT | CS_SORTED | CS_NOTIFY | CS_STATICEDGE |
                                     CS_TRANSPARENT;

// In tab order.
const StatusControlRow kStatusRows[] = {
    {1044, K::PushButton, "", kOwnerButton, {107, 6, 30, 30}, {107, 6, 30, 30}, {107, 6, 30, 30}},
    {1048, K::PushButton, "", kOwnerButton, {63, 29, 30, 30}, {63, 29, 30, 30}, {63, 29, 30, 30}},
    {1047, K::PushButton, "", kOwnerButton, {27, 58, 30, 30}, {27, 58, 30, 30}, {27, 58, 30, 30}},
    {1061, K::Static, "", CS_BITMAP, {158, 34, 11, 11}, {159, 34, 11, 11}, {158, 34, 11, 11}},
    {1056, K::Static, "", CS_BITMAP, {120, 56, 11, 11}, {120, 54, 11, 11}, {118, 55, 11, 11}},
    {1057, K::Static, "", CS_BITMAP, {74, 84, 11, 11}, {74, 82, 11, 11}, {74, 83, 11, 11}},
    {1058, K::Static, "IP Address", CS_CENTER | CS_VCENTER | CS_GROUP,
     {164, 53, 70, 14}, {164, 53, 55, 14}, {164, 53, 70, 14}},
    {1060, K::Static, "AC Failure", CS_VCENTER | CS_GROUP,
     {162, 73, 69, 10}, {162, 73, 62, 10}, {162, 73, 69, 10}},
    {1059, K::Static, "Battery Low", CS_VCENTER | CS_GROUP,
     {120, 92, 82, 10}, {120, 92, 82, 10}, {120, 92, 82, 10}},
    {1030, K::ListBox, "", kListStyle, {112, 109, 126, 40}, {112, 109, 126, 40}, {112, 109, 126, 40}},
    {1075, K::Static, "", CS_BITMAP, {63, 121, 11, 11}, {63, 121, 11, 11}, {60, 120, 11, 11}},
    {1064, K::Static, "00:00:00", CS_CENTER | CS_VCENTER | CS_GROUP,
     {65, 115, 34, 9}, {65, 115, 34, 9}, {67, 115, 34, 9}},
    {1053, K::PushButton, "Min", kOwnerButton, {224, 1, 8, 8}, {224, 1, 8, 8}, {224, 1, 8, 8}},
    {1052, K::PushButton, "Close", kOwnerButton, {232, 1, 8, 8}, {232, 1, 8, 8}, {232, 1, 8, 8}},
    {1050, K::PushButton, "", kOwnerButton, {5, 95, 30, 30}, {4, 93, 30, 30}, {13, 95, 30, 30}},
    // What the UPS says, on the nameplate beside the settings button: the
    // model, then the charge, the runtime and the load, each in its cell.
    {1090, K::Static, "", CS_VCENTER | CS_GROUP, {142, 11, 93, 8}, {142, 11, 93, 8}, {142, 11, 93, 8}},
    {1091, K::Static, "", CS_VCENTER | CS_GROUP, {150, 21, 19, 10}, {150, 21, 19, 10}, {150, 21, 19, 10}},
    {1092, K::Static, "", CS_VCENTER | CS_GROUP, {179, 21, 27, 10}, {179, 21, 27, 10}, {179, 21, 27, 10}},
    {1093, K::Static, "", CS_VCENTER | CS_GROUP, {217, 21, 19, 10}, {217, 21, 19, 10}, {217, 21, 19, 10}},
};

// Builds one of the three status layouts from the shared rows, so ids, kinds, texts, styles and
// tab order cannot drift apart between them; only the rectangle depends on id.
DialogTemplate MakeStatusTemplate(int id) {
    DialogTemplate t;
    t.id = id;
    t.caption = "";
    t.cx = 240;
    t.cy = 154;
    t.fontName = "System";
    t.fontPoints = 10;
    // The skin has no system title bar, so the rows bring their own Min and Close buttons. Close
    // ends exactly at the window's right edge: 232 + 8 = 240.
    t.hasCaption = false;
    for (const StatusControlRow& row : kStatusRows) {
        // Any id other than the two named falls through to the normal layout, with no error. For
        // row 1061 the low-colour layout picks x = 159, which at 8 pixels per base unit is 159 * 8
        // / 4 = 318 pixels, against 316 in the normal one.
        const DialogUnitRect& rect = id == IDD_STATUS_LOW_COLOUR    ? row.lowColour
                                     : id == IDD_STATUS_LARGE_FONTS ? row.largeFonts
                                                                    : row.normal;
        t.controls.push_back({row.id, row.kind, row.text, row.style, rect});
    }
    return t;
}

// --- Settings ---------------------------------------------------------------

DialogTemplate MakeSettingsTemplate() {
    // The initialiser is positional: id, caption, width, height, font name, point size, whether
    // there is a caption, and the controls, which are filled in below.
    DialogTemplate t{IDD_SETTINGS, "Settings", 246, 255, "MS Sans Serif", 8, true, {}};
    const std::uint32_t edit = CS_AUTOHSCROLL | CS_BORDER | CS_TABSTOP;
    // Everything a text field has, plus digits only; used by the three minute fields, each of
    // which is followed directly by its up-down control.
    const std::uint32_t digits = edit | CS_DIGITS;
    const std::uint32_t check = CS_TABSTOP;
    // Order matters as much as position. A label's mnemonic goes to the next control that takes
    // the focus, so "&Host:" must stay right before edit 1076. The access keys here are all
    // different (H, Q, M, S, W, L, N, T, U, A, R, B), and a new one needs a free letter. Labels
    // with CS_WRAP are 18 units high, room for two lines of 8; a longer text needs more height.
    t.controls = {
        {1077, K::GroupBox, "Host Connection", CS_NONE, {6, 4, 234, 50}},
        {IDC_STATIC, K::Static, "&Host:", CS_NONE, {14, 19, 18, 8}},
        {1076, K::Edit, "", edit, {36, 17, 140, 12}},
        {1004, K::PushButton, "&Query...", CS_TABSTOP, {181, 16, 46, 14}},
        {1078, K::Static, "Community Name:", CS_NONE, {14, 38, 141, 8}},
        {1018, K::Edit, "", edit, {162, 36, 65, 12}},
        {1013, K::GroupBox, "Computer Shutdown", CS_NONE, {6, 58, 234, 176}},
        {1087, K::CheckBox, "Broadcast Warning &Messages", check, {14, 69, 224, 10}},
        {1028, K::CheckBox, "&Shut down the computer", check, {14, 83, 110, 10}},
        {1086, K::Static, "&When AC failed, commence computer shutdown sequence in", CS_WRAP,
         {26, 97, 134, 18}},
        {1017, K::Edit, "", digits, {180, 97, 33, 12}},
        {1024, K::UpDown, "", CS_NONE, {215, 98, 11, 11}},
        {1081, K::Static, "Min.", CS_NONE, {215, 98, 14, 8}},
        {1084, K::Static, "When Battery &Low, commence computer shutdown sequence in", CS_WRAP,
         {26, 119, 134, 18}},
        {1021, K::Edit, "", digits, {180, 119, 34, 12}},
        {1022, K::UpDown, "", CS_NONE, {215, 119, 11, 12}},
        {1082, K::Static, "Min.", CS_NONE, {215, 120, 14, 8}},
        {1085, K::Static, "&Notify Scheduled shutdown before", CS_NONE, {26, 142, 110, 8}},
        {1023, K::Edit, "", digits, {180, 140, 34, 12}},
        {1025, K::UpDown, "", CS_NONE, {215, 140, 11, 12}},
        {1083, K::Static, "Min.", CS_NONE, {215, 141, 14, 8}},
        {IDC_STATIC, K::Static, "", CS_ETCHED, {10, 156, 231, 1}},
        {1034, K::CheckBox, "&Turn Off UPS", check, {14, 162, 70, 10}},
        {1079, K::Static, "Turn Off &UPS shutdown sequence in", CS_NONE, {26, 174, 117, 8}},
        {1039, K::ComboBox, "", CS_DROPDOWN | CS_LOWERCASE | CS_VSCROLL | CS_TABSTOP,
         {168, 172, 46, 167}},
        {1080, K::Static, "Sec.", CS_NONE, {216, 174, 16, 8}},
        {1027, K::CheckBox, "&Auto save application files", check, {14, 188, 120, 10}},
        {1056, K::CheckBox, "&Run Application before shutdown computer", check, {14, 202, 200, 10}},
        {1057, K::Edit, "", edit, {26, 214, 150, 12}},
        {1003, K::PushButton, "&Browse...", CS_TABSTOP, {181, 213, 46, 14}},
        {IDOK, K::DefPushButton, "OK", CS_TABSTOP, {130, 236, 46, 14}},
        {IDCANCEL, K::PushButton, "Cancel", CS_TABSTOP, {181, 236, 46, 14}},
    };
    return t;
}

// --- Host query and its wait window -----------------------------------------

DialogTemplate MakeQueryTemplate() {
    DialogTemplate t{IDD_QUERY, "Connection Query", 169, 165, "MS Sans Serif", 8, true, {}};
    // The list keeps a margin of 7 units on both sides: 7 + 155 = 162, and 162 + 7 is the dialog's
    // width of 169. A change of width has to be made in both places.
    t.controls = {
        {IDC_STATIC, K::Static, "&Available list:", CS_NONE, {7, 6, 42, 8}},
        {1030, K::ListView, "", CS_NOHEADER | CS_BORDER | CS_SUNKEN | CS_MULTISEL | CS_TABSTOP,
         {7, 15, 155, 122}},
        {1003, K::PushButton, "&Refresh", CS_TABSTOP, {7, 144, 50, 14}},
        {IDOK, K::DefPushButton, "Connect", CS_TABSTOP, {62, 144, 50, 14}},
        {IDCANCEL, K::PushButton, "Cancel", CS_TABSTOP, {112, 144, 50, 14}},
    };
    return t;
}

DialogTemplate MakeWaitTemplate() {
    // Neither a caption nor a button: the window offers the user nothing to press.
    DialogTemplate t{IDD_WAIT, "", 114, 33, "MS Sans Serif", 8, false, {}};
    t.controls = {
        {IDC_STATIC, K::Static, "Please wait.....", CS_NONE, {33, 12, 65, 8}},
    };
    return t;
}

// --- Closed files -------------------------------------------------------------

DialogTemplate MakeClosedFilesTemplate() {
    DialogTemplate t{IDD_CLOSED_FILES, "Closed Files", 167, 148, "MS Sans Serif", 8, true, {}};
    // Common to both lists. The upper one adds CS_NOTIFY, while the lower one adds CS_NOSEL
    // because its lines are for reading, not for choosing.
    const std::uint32_t list = CS_BORDER | CS_VSCROLL | CS_HSCROLL | CS_TABSTOP;
    t.controls = {
        {1214, K::Static, "&Closed Applications:", CS_VCENTER, {8, 7, 123, 10}},
        {1216, K::ListBox, "", list | CS_NOTIFY, {7, 18, 153, 39}},
        {1215, K::Static, "&Files Saved As:", CS_VCENTER, {10, 60, 123, 10}},
        {1002, K::ListBox, "", list | CS_NOSEL, {7, 72, 153, 49}},
        {IDOK, K::DefPushButton, "OK", CS_TABSTOP, {118, 127, 42, 14}},
    };
    return t;
}

// --- Event log ----------------------------------------------------------------

DialogTemplate MakeEventLogTemplate() {
    DialogTemplate t{IDD_EVENT_LOG, "Event Log", 298, 188, "MS Sans Serif", 8, true, {}};
    // The buttons stand 8 units apart, with "Clear All" wider than the rest: 175 + 56 + 8 = 239,
    // where OK begins. Widening one means moving those to its right.
    t.controls = {
        {IDC_STATIC, K::GroupBox, "Event List", CS_NONE, {7, 7, 284, 152}},
        {1030, K::ListView, "", CS_BORDER | CS_TABSTOP, {13, 21, 271, 129}},
        {1089, K::PushButton, "&Save As...", CS_TABSTOP, {59, 163, 50, 14}},
        {1087, K::PushButton, "&Print...", CS_TABSTOP, {117, 163, 50, 14}},
        {1088, K::PushButton, "&Clear All...", CS_TABSTOP, {175, 163, 56, 14}},
        {IDOK, K::DefPushButton, "&OK", CS_TABSTOP, {239, 163, 50, 14}},
    };
    return t;
}

// --- About --------------------------------------------------------------------

DialogTemplate MakeAboutTemplate() {
    DialogTemplate t{IDD_ABOUTBOX, "About Pylonwatch", 220, 76, "MS Sans Serif", 8, true, {}};
    // The text of 1002 carries no version number; that comes separately from ProgramVersion.
    t.controls = {
        {1001, K::Static, "", CS_BITMAP, {10, 10, 20, 20}},
        {1002, K::Static, "Pylonwatch Version", CS_NONE, {40, 10, 170, 8}},
        {1003, K::Static,
         "Shows what the Pylonwatch UPS service reports and edits its settings.", CS_WRAP,
         {40, 24, 170, 18}},
        {1004, K::Static, "Copyright (C) 2026 The Pylonwatch developers", CS_NONE,
         {40, 44, 170, 8}},
        {IDOK, K::DefPushButton, "OK", CS_TABSTOP | CS_GROUP, {163, 56, 50, 14}},
    };
    return t;
}

const std::vector<DialogTemplate>& AllTemplates() {
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. The vector must never change afterwards, since callers keep pointers to its
    // elements.
    static const std::vector<DialogTemplate> templates = {
        MakeStatusTemplate(IDD_STATUS_NORMAL),
        MakeStatusTemplate(IDD_STATUS_LOW_COLOUR),
        MakeStatusTemplate(IDD_STATUS_LARGE_FONTS),
        MakeSettingsTemplate(),
        MakeQueryTemplate(),
        MakeWaitTemplate(),
        MakeClosedFilesTemplate(),
        MakeEventLogTemplate(),
        MakeAboutTemplate(),
    };
    return templates;
}

}  // namespace

// Returns the first control with the id, or nullptr when there is none. IDC_STATIC is shared by
// unnamed controls, so in the settings it finds "&Host:" and never the etched line. The pointer
// lives as long as this template's control list stays unchanged.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
    for (const ControlTemplate& control : controls) {
        if (control.id == controlId) {
            return &control;
        }
    }
    return nullptr;
}

// An unknown id gives nullptr, which callers must check. A template found here stays valid until
// the program's statics are destroyed and must not be freed.
const DialogTemplate* FindDialogTemplate(int id) {
    for (const DialogTemplate& t : AllTemplates()) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

// Delays as texts, ascending, in two runs of nine: steps of 6 up to "60", then steps of 60 up to
// "600". Entry 8 is therefore "60" and entry 9 "120", so a value cannot be computed from its index
// with one step size.
const std::vector<const char*>& UpsOffDelayEntries() {
    static const std::vector<const char*> entries = {
        "12",  "18",  "24",  "30",  "36",  "42",  "48",  "54",  "60",
        "120", "180", "240", "300", "360", "420", "480", "540", "600",
    };
    return entries;
}

// PW_VERSION is a macro, so the text is fixed when this source is compiled.
const char* ProgramVersion() { return PW_VERSION; }
