/*
 * Renders pictures as a list of names and images. DrawWindow paints the whole window in 480 x 308
 * units, Background fits that onto its slightly smaller image, and Canvas stretches it back to the
 * window's size. Lamp and Button then cut their rectangle out of the canvas and paint the lit lamp
 * or the disc over it. RenderSkin and RenderShared each build one canvas per call and share it
 * among their cut-outs; nothing is kept between calls.
 */
#include "res/art/Artwork.h"

#include <QPainter>

#include "res/art/Painting.h"

namespace art {

namespace {

// Rows below the window, so a lamp that reaches past its bottom edge can still
// be cut out of the canvas.
constexpr int kOverhang = 24;
// Both radii fit the 60-unit button picture around its centre at 30: the well ends half a unit
// inside the edge, and the disc leaves a ring of 4.5 units of the well visible.
constexpr qreal kWellRadius = 29.5;
constexpr qreal kDiscRadius = 25.0;

// Moves the bezel from picture to window coordinates. DrawWindow needs the latter, while Lamp
// paints inside its own picture and uses the bezel as it is.
QRectF At(const LampPlace& lamp) {
    return lamp.bezel.translated(lamp.pos);
}

// Half of kButtonSize; if that size changes, this offset and the centre used in Button must change
// with it.
QPointF ButtonCentre(QPoint pos) {
    return QPointF(pos) + QPointF(30, 30);
}

// The panel has to come first because it covers the full window; wells, insets and sockets go on
// top.
void DrawWindow(QPainter& p, const SkinLayout& L) {
    const bool flat = L.skin == Skin::LowColour;
    DrawPanel(p, QRectF(0, 0, kWindowW, kWindowH), flat);
    for (QPoint pos : {kSettingsButton, kClosedFilesButton, kAboutButton, L.eventLogButton}) {
        DrawWell(p, ButtonCentre(pos), kWellRadius, flat);
    }
    for (const QRectF& r : {L.hostText, L.acText, L.batteryText, L.eventList}) {
        DrawInset(p, r, colours::kInsetFill, flat);
    }
    DrawInset(p, L.countdownText, colours::kDisplayFill, flat);
    DrawFiguresPlate(p, kFiguresPlate, kFiguresRowY, kFiguresCellX, flat);
    // Empty sockets where the lamps sit while they are hidden. The connection
    // lamp is never hidden, and the UPS lost lamp is smaller than the large one,
    // so its place stays plain panel.
    DrawLamp(p, At(L.ac), colours::kUnlit, false, LampSymbol::Sine, flat);
    DrawLamp(p, At(L.battery), colours::kUnlit, false, LampSymbol::BatteryFull, flat);
    DrawLamp(p, At(L.countdown), colours::kUnlit, false, LampSymbol::Hourglass, flat);
}

QImage Background(const SkinLayout& L, int scale) {
    // Drawn straight at its own size; the window stretches it to 480 x 308.
    QImage image(kBackgroundW * scale, kBackgroundH * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Lets DrawWindow keep its 480 x 308 units: at scale 1 the factors are 479/480 and 306/308.
    p.scale(qreal(kBackgroundW * scale) / kWindowW, qreal(kBackgroundH * scale) / kWindowH);
    DrawWindow(p, L);
    return image;
}

// The window as it shows the background: stretched without smoothing, as the
// status window paints it. Lamps and buttons are cut out of this, so their
// edges meet the background pixel for pixel.
// At scale 2 the canvas is the window's 960 x 616 device pixels.
QImage Canvas(const SkinLayout& L, int scale) {
    QImage canvas(kWindowW * scale, (kWindowH + kOverhang) * scale,
                  QImage::Format_ARGB32_Premultiplied);
    // Gives the overhang rows the colour of the panel's lower end, so a lamp that crosses the
    // window's edge still has panel behind it.
    canvas.fill(L.skin == Skin::LowColour ? colours::kPanelFlat : colours::kPanelBottom);
    QPainter p(&canvas);
    p.drawImage(QRect(0, 0, kWindowW * scale, kWindowH * scale), Background(L, scale));
    return canvas;
}

// At scale 2 the settings button at (214, 12) becomes the 120 x 120 square at (428, 24).
QRect Scaled(QPoint pos, QSize size, int scale) {
    return QRect(pos * scale, size * scale);
}

QImage Lamp(const QImage& canvas, const LampPlace& place, const QColor& lens, LampSymbol symbol,
            bool flat, int scale) {
    // copy() makes an image of its own, so painting here leaves the shared canvas as it was. After
    // the scale call below, coordinates are picture units, the ones the bezel is given in.
    QImage image = canvas.copy(Scaled(place.pos, place.size, scale));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    DrawLamp(p, place.bezel, lens, true, symbol, flat);
    return image;
}

QImage Button(const QImage& canvas, QPoint pos, ButtonSymbol symbol, bool pressed, bool flat,
              int scale) {
    // The well around the disc is already in the cut-out; DrawButton adds the disc with its shadow
    // and symbol.
    QImage image = canvas.copy(Scaled(pos, QSize(kButtonSize, kButtonSize), scale));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    DrawButton(p, QPointF(30, 30), kDiscRadius, symbol, pressed, flat);
    return image;
}

QString Id(int id) {
    return QString::number(id);
}

}  // namespace

std::vector<Picture> RenderSkin(Skin skin, int scale) {
    const SkinLayout& L = Layout(skin);
    const bool flat = skin == Skin::LowColour;
    const QImage canvas = Canvas(L, scale);
    auto lit = [&](const LampPlace& place, const QColor& lens, LampSymbol symbol) {
        return Lamp(canvas, place, lens, symbol, flat, scale);
    };
    std::vector<Picture> out;
    out.push_back({Id(L.background), Background(L, scale)});
    out.push_back({Id(L.connected), lit(L.connection, colours::kGreen, LampSymbol::LinkJoined)});
    out.push_back(
        {Id(L.disconnected), lit(L.connection, colours::kGreyRed, LampSymbol::LinkBroken)});
    out.push_back({Id(L.acNormal), lit(L.ac, colours::kGreen, LampSymbol::Sine)});
    out.push_back({Id(L.acFailure), lit(L.ac, colours::kRed, LampSymbol::SineFailed)});
    out.push_back({Id(L.batteryNormal), lit(L.battery, colours::kGreen, LampSymbol::BatteryFull)});
    out.push_back({Id(L.batteryLow), lit(L.battery, colours::kRed, LampSymbol::BatteryLow)});
    out.push_back({Id(L.countdownLamp), lit(L.countdown, colours::kAmber, LampSymbol::Hourglass)});
    const struct {
        ButtonIds ids;
        QPoint pos;
        ButtonSymbol symbol;
    } buttons[] = {
        {L.settings, kSettingsButton, ButtonSymbol::Gear},
        {L.about, kAboutButton, ButtonSymbol::Info},
        {L.closedFiles, kClosedFilesButton, ButtonSymbol::Folder},
        {L.eventLog, L.eventLogButton, ButtonSymbol::LogBook},
    };
    for (const auto& b : buttons) {
        out.push_back({Id(b.ids.normal), Button(canvas, b.pos, b.symbol, false, flat, scale)});
        out.push_back({Id(b.ids.pressed), Button(canvas, b.pos, b.symbol, true, flat, scale)});
    }
    return out;
}

std::vector<Picture> RenderShared(int scale) {
    const SkinLayout& L = Layout(Skin::Normal);
    const QImage canvas = Canvas(L, scale);
    std::vector<Picture> out;
    // Takes the connection lamp's place in the normal layout, so the picture has the size and
    // backdrop of that skin's connected and disconnected ones.
    out.push_back({Id(kUpsLostId),
                   Lamp(canvas, L.connection, colours::kAmber, LampSymbol::UpsLost, false, scale)});
    const struct {
        const char* name;
        bool close;
        bool down;
    } titles[] = {
        {"CLOSEU", true, false},
        {"CLOSED", true, true},
        {"MINU", false, false},
        {"MIND", false, true},
    };
    for (const auto& t : titles) {
        QImage image(kTitleButtonSize * scale, kTitleButtonSize * scale,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        DrawTitleButton(p, QRectF(0, 0, kTitleButtonSize, kTitleButtonSize), t.close, t.down);
        p.end();
        out.push_back({QString::fromLatin1(t.name), image});
    }
    return out;
}

}  // namespace art
