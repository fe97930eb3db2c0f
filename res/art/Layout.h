// Where every picture sits on the 480 x 308 status window, per skin, and the
// resource ids of the pictures. The lamps' lens rectangles are chosen so that
// no lens covers a text panel that a label draws over.
#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace art {

enum class Skin { Normal, LargeFonts, LowColour };

// The window's size in pixels, and the size the background is drawn at.
inline constexpr int kWindowW = 480;
inline constexpr int kWindowH = 308;
inline constexpr int kBackgroundW = 479;
inline constexpr int kBackgroundH = 306;

struct LampPlace {
    QPoint pos;    // top-left corner of the picture on the window
    QSize size;    // picture size
    QRectF bezel;  // outer edge of the lamp's bezel, in picture coordinates
};

struct ButtonIds {
    int normal;
    int pressed;
};

struct SkinLayout {
    Skin skin;
    const char* name;
    LampPlace connection, ac, battery, countdown;
    QPoint eventLogButton;
    QRectF hostText, acText, batteryText, eventList, countdownText;
    int background;
    int connected, disconnected, acNormal, acFailure, batteryNormal, batteryLow, countdownLamp;
    ButtonIds settings, about, closedFiles, eventLog;
};

inline constexpr QPoint kSettingsButton{214, 12};
inline constexpr QPoint kClosedFilesButton{126, 58};
inline constexpr QPoint kAboutButton{54, 116};
inline constexpr QPoint kMinButton{448, 2};
inline constexpr QPoint kCloseButton{464, 2};
inline constexpr int kButtonSize = 60;
inline constexpr int kTitleButtonSize = 16;
inline constexpr int kUpsLostId = 260;

// The nameplate of what the UPS says, the same in every skin: the model on
// its upper row, then three cells (charge, runtime, load), each with its
// symbol at the left and its label's text beside it.
inline constexpr QRectF kFiguresPlate{280, 20, 194, 46};
inline constexpr qreal kFiguresRowY = 39;  // the groove between the rows
// The runtime's cell is the widest: "125 min" fits it.
inline constexpr qreal kFiguresCellX[] = {280, 340, 414, 474};

const SkinLayout& Layout(Skin skin);

}  // namespace art
