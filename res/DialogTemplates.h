#pragma once

#include <cstdint>
#include <vector>

// Dialog templates as data: which controls a window has, with their ids,
// texts, styles and places in dialog units. Windows build their child widgets
// from these tables (res/DialogLayout.h turns dialog units into pixels).

enum DialogId : int {
    IDD_ABOUTBOX = 100,
    IDD_SETTINGS = 137,
    IDD_CLOSED_FILES = 152,
    IDD_STATUS_NORMAL = 166,
    IDD_QUERY = 204,
    IDD_WAIT = 205,
    IDD_STATUS_LOW_COLOUR = 225,
    IDD_EVENT_LOG = 226,
    IDD_STATUS_LARGE_FONTS = 254,
};

// Standard command ids of push buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// Controls that nobody addresses (labels, group boxes, lines).
constexpr int IDC_STATIC = -1;

enum class ControlKind {
    Static,         // text, picture or line
    PushButton,
    DefPushButton,  // the button that Enter presses
    CheckBox,       // toggles itself when clicked
    GroupBox,
    Edit,
    ListBox,
    ListView,       // report view (rows and columns)
    ComboBox,
    UpDown,         // arrows beside the edit in front of it (its buddy)
};

enum ControlStyle : std::uint32_t {
    CS_NONE = 0,
    CS_TABSTOP = 1u << 0,
    CS_OWNERDRAW = 1u << 1,      // button: the window draws its face
    CS_BITMAP = 1u << 2,         // static: shows a picture, not text
    CS_CENTER = 1u << 3,         // static: text centred horizontally
    CS_VCENTER = 1u << 4,        // static: text centred vertically
    CS_GROUP = 1u << 5,
    CS_BORDER = 1u << 6,
    CS_VSCROLL = 1u << 7,
    CS_HSCROLL = 1u << 8,
    CS_NOSEL = 1u << 9,          // list box: items cannot be selected
    CS_MULTISEL = 1u << 10,      // list view: several rows may be selected
    CS_NOTIFY = 1u << 11,        // list box: reports selection changes
    CS_SORTED = 1u << 12,
    CS_NOHEADER = 1u << 13,      // list view without column header
    CS_DIGITS = 1u << 14,        // edit: digits only
    CS_AUTOHSCROLL = 1u << 15,
    CS_ETCHED = 1u << 16,        // static: an etched horizontal line
    CS_WRAP = 1u << 17,          // static: text wraps onto several lines
    CS_SCROLL_ALWAYS = 1u << 18, // scroll bar shown even when nothing scrolls
    CS_TRANSPARENT = 1u << 19,
    CS_STATICEDGE = 1u << 20,
    CS_SUNKEN = 1u << 21,
    CS_DROPDOWN = 1u << 22,      // combo box with an edit field
    CS_LOWERCASE = 1u << 23,
    CS_NOINTEGRALHEIGHT = 1u << 24,
};

struct DialogUnitRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct ControlTemplate {
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Static;
    const char* text = "";
    std::uint32_t style = CS_NONE;
    DialogUnitRect rect;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    int cx = 0;
    int cy = 0;
    const char* fontName = "";
    int fontPoints = 8;
    bool hasCaption = true;  // title bar with the caption and a close box
    std::vector<ControlTemplate> controls;

    // The control with this id, or nullptr.
    const ControlTemplate* Find(int controlId) const;
};

// The template with this id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

// The entries of the UPS turn-off delay combo box (1039) of the settings
// template, in order.
const std::vector<const char*>& UpsOffDelayEntries();

// "1.0.0": the program's version, for the About box.
const char* ProgramVersion();
