// The drawing vocabulary of the skins: one light source at the top left, one
// material. Every function can draw "flat" for the low-colour skin, where
// gradients become solid fills that a 256-colour palette keeps without bands.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

namespace art {

namespace colours {
inline const QColor kPanelTop{0x4a, 0x56, 0x66};
inline const QColor kPanelBottom{0x27, 0x2e, 0x38};
inline const QColor kPanelFlat{0x41, 0x4c, 0x5a};
inline const QColor kInsetFill{0xf4, 0xf6, 0xf8};
inline const QColor kInsetRim{0x14, 0x19, 0x20};
inline const QColor kDisplayFill{0x0c, 0x0e, 0x11};
inline const QColor kGreen{0x3c, 0xd0, 0x5a};
inline const QColor kRed{0xee, 0x3a, 0x2e};
inline const QColor kGreyRed{0x9e, 0x66, 0x62};
inline const QColor kAmber{0xff, 0xb0, 0x1e};
inline const QColor kUnlit{0x3c, 0x45, 0x50};
}  // namespace colours

enum class LampSymbol {
    LinkJoined,
    LinkBroken,
    UpsLost,
    Sine,
    SineFailed,
    BatteryFull,
    BatteryLow,
    Hourglass,
};

enum class ButtonSymbol { Gear, Info, Folder, LogBook };

// The gradient itself, or for flat drawing the colour in its middle.
QBrush Shade(const QGradient& gradient, bool flat);

// The console panel, its outer bevel and the engraved product name.
void DrawPanel(QPainter& p, const QRectF& window, bool flat);

// A recessed light panel for black and red text (or a dark display window).
void DrawInset(QPainter& p, const QRectF& r, const QColor& fill, bool flat);

// A round well in which a button sits.
void DrawWell(QPainter& p, QPointF centre, qreal radius, bool flat);

// A lamp: raised bezel, glass lens, symbol. An unlit lamp is the empty socket
// that the background shows where a hidden lamp sits. A rounded-rectangle
// bezel is used when the rectangle is much wider than high.
void DrawLamp(QPainter& p, const QRectF& bezel, const QColor& lens, bool lit, LampSymbol symbol,
              bool flat);

// A glossy round button face with its symbol.
void DrawButton(QPainter& p, QPointF centre, qreal radius, ButtonSymbol symbol, bool pressed,
                bool flat);

// The nameplate of the UPS's figures: a recessed light panel, a groove
// under the model's row, grooves between the three cells, and the cells'
// symbols (a battery, a clock, a load gauge) in the panel's dark ink.
void DrawFiguresPlate(QPainter& p, const QRectF& plate, qreal rowY, const qreal (&cellX)[4],
                      bool flat);

// A flat square title button with a minus or a cross.
void DrawTitleButton(QPainter& p, const QRectF& r, bool close, bool down);

}  // namespace art
