#pragma once

#include <optional>
#include <string>

#include "link/UpsNotices.h"
#include "res/UpsTexts.h"
#include "service/source/UpsFigures.h"

// How the window, the tray and the notifications say what the UPS says. "Not
// given" is a dash, never 0.

// The window's figures labels, by their template ids.
enum FiguresControlId : int {
    IDC_LBL_UPS_MODEL = 1090,
    IDC_LBL_CHARGE = 1091,
    IDC_LBL_RUNTIME = 1092,
    IDC_LBL_LOAD = 1093,
};
inline constexpr int kFiguresControls[] = {IDC_LBL_UPS_MODEL, IDC_LBL_CHARGE, IDC_LBL_RUNTIME,
                                           IDC_LBL_LOAD};

inline constexpr const char* kNotGiven = "\xE2\x80\x93";  // "–"

// "73 %", "21 min", "< 1 min", "31 %", or kNotGiven.
std::string ChargeText(const UpsFigures& figures);
std::string RuntimeText(const UpsFigures& figures);
std::string LoadText(const UpsFigures& figures);
// "UPower: Test UPS 1500" while UPower is the source, else the model (or the
// UPS's name).
std::string UpsTitle(const UpsFigures& figures, UpsSource source);
// What a figures label shows: the model (or the UPS's name), the charge, the
// runtime, the load.
std::string FiguresControlText(int controlId, const UpsFigures& figures);
// What a screen reader says of it: "Battery charge: 73 %", "Runtime: about
// 21 min", "Load: 31 %", "UPS: Test UPS 1500"; "… not given" for a dash.
std::string FiguresAccessibleName(int controlId, const UpsFigures& figures);

// ", 73 %, about 21 min" as far as they are given (the tray's tooltip and
// the notifications' bodies): charge and runtime after a comma each.
std::string ChargeAndRuntime(const UpsFigures& figures);
