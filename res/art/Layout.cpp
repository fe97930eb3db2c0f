/*
 * Holds one constant table of positions and resource ids for each skin and hands out the one asked
 * for. The tables are filled by position, so the values must follow the member order of
 * SkinLayout; two swapped ids would still compile.
 */
#include "res/art/Layout.h"

namespace art {

namespace {

// The text panels are the labels' rectangles grown by two pixels, so the text
// never touches a rim. The connection lamp's bezel stays above the host panel.
// clang-format off
const SkinLayout kNormal{
    Skin::Normal, "normal",
    {{316, 68}, {84, 40}, {2, 1, 80, 34}},
    {{240, 112}, {77, 67}, {8.5, 3, 60, 60}},
    {{148, 168}, {68, 68}, {6, 2, 56, 56}},
    {{126, 242}, {79, 69}, {13.5, 10, 52, 52}},
    {10, 190},
    {326, 104, 144, 32}, {322, 144, 142, 24}, {238, 182, 168, 24},
    {223, 217, 254, 82}, {128, 228, 72, 22},
    12006, 12012, 12013, 12003, 12002, 12005, 12004, 12007,
    {12010, 12011}, {12000, 12001}, {12008, 12009}, {256, 255}};

// All four lamp pictures are larger here, yet the connection bezel still ends at window row 68 + 1
// + 34 = 103, just above the host panel at 104.
const SkinLayout kLargeFonts{
    Skin::LargeFonts, "large-fonts",
    {{316, 68}, {107, 51}, {2, 1, 102, 34}},
    {{236, 110}, {98, 85}, {8, 1, 70, 70}},
    {{148, 166}, {87, 87}, {9, 2, 58, 58}},
    {{120, 240}, {101, 88}, {24.5, 12, 52, 52}},
    {26, 190},
    {326, 104, 144, 32}, {322, 144, 142, 24}, {238, 182, 168, 24},
    {223, 217, 254, 82}, {132, 228, 72, 22},
    242, 253, 252, 248, 249, 250, 251, 243,
    {246, 247}, {240, 241}, {244, 245}, {12014, 12016}};

// The host and AC panels are narrower here: 114 and 128 instead of 144 and 142.
const SkinLayout kLowColour{
    Skin::LowColour, "low-colour",
    {{318, 68}, {84, 40}, {2, 1, 80, 34}},
    {{240, 108}, {77, 67}, {8.5, 3, 60, 60}},
    {{148, 164}, {68, 68}, {6, 2, 56, 56}},
    {{126, 242}, {79, 69}, {13.5, 10, 52, 52}},
    {8, 186},
    {326, 104, 114, 32}, {322, 144, 128, 24}, {238, 182, 168, 24},
    {223, 217, 254, 82}, {128, 228, 72, 22},
    228, 239, 238, 234, 235, 236, 237, 229,
    {232, 233}, {226, 227}, {230, 231}, {258, 259}};
// clang-format on

}  // namespace

// The reference stays valid for the whole run. A value outside the enum also gets kNormal.
const SkinLayout& Layout(Skin skin) {
    switch (skin) {
        case Skin::LargeFonts:
            return kLargeFonts;
        case Skin::LowColour:
            return kLowColour;
        case Skin::Normal:
            break;
    }
    return kNormal;
}

}  // namespace art
