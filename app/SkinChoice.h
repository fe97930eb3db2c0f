#pragma once

#include <optional>
#include <string_view>

// The three skins of the status window.
enum class Skin { Normal, LargeFonts, LowColour };

// A display of 8 bits per pixel or fewer, or no display to ask, is low colour.
bool IsLowColourDisplay(bool hasScreen, int depth);
// A default font more than 16 pixels high asks for the large-fonts skin.
bool UsesLargeFonts(int fontHeight);

// "normal", "large-fonts" or "low-colour" (PYLONWATCH_SKIN); nothing else.
std::optional<Skin> SkinFromName(std::string_view name);

// Low colour wins over large fonts.
Skin ChooseSkin(bool lowColour, bool largeFonts);

// The status window's template and background of a skin: 166/12006,
// 254/242, 225/228.
int SkinTemplateId(Skin skin);
int SkinBackgroundId(Skin skin);
