#pragma once

#include <optional>
#include <string_view>

// The three skins of the status window.
enum class Skin { Normal, LargeFonts, LowColour };

// A display of 8 bits per pixel or fewer, or no display to ask, is low colour.
bool IsLowColourDisplay(bool hasScreen, int depth);
// A screen set to more than 96 logical dots per inch (120 for "large
// fonts") asks for the large-fonts skin. The desktop font's own height says
// nothing: an ordinary 11-point desktop font is taller than 16 pixels at 96.
bool UsesLargeFonts(double logicalDpi);

// "normal", "large-fonts" or "low-colour" (PYLONWATCH_SKIN); nothing else.
std::optional<Skin> SkinFromName(std::string_view name);

// Low colour wins over large fonts.
Skin ChooseSkin(bool lowColour, bool largeFonts);

// The status window's template and background of a skin: 166/12006,
// 254/242, 225/228.
int SkinTemplateId(Skin skin);
int SkinBackgroundId(Skin skin);
