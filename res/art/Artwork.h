// The pictures of one skin, drawn from the layout: the background, the lit
// lamps and the round buttons. Lamps and buttons carry the part of the window
// behind them, so they sit on the background without a seam.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "res/art/Layout.h"

namespace art {

struct Picture {
    QString name;  // file name without extension: the resource id or "CLOSEU" etc.
    QImage image;  // RGB; the low-colour set is reduced to the palette later
};

// Every picture of the skin, named by resource id. Scale 2 draws the same
// pictures at twice the width and height for screens of device pixel ratio 2:
// drawn again from the shapes at that size, never enlarged from scale 1.
std::vector<Picture> RenderSkin(Skin skin, int scale = 1);

// Pictures shared by every skin: the UPS lost lamp and the title buttons.
std::vector<Picture> RenderShared(int scale = 1);

}  // namespace art
