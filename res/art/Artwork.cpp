#include "res/art/Artwork.h"

#include <QPainter>

#include "res/art/Painting.h"

namespace art {

namespace {

// Rows below the window, so a lamp that reaches past its bottom edge can still
// be cut out of the canvas.
constexpr int kOverhang = 24;
constexpr qreal kWellRadius = 29.5;
constexpr qreal kDiscRadius = 25.0;

QRectF At(const LampPlace& lamp) {
    return lamp.bezel.translated(lamp.pos);
}

QPointF ButtonCentre(QPoint pos) {
    return QPointF(pos) + QPointF(30, 30);
}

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
    // Empty sockets where the lamps sit while they are hidden. The connection
    // lamp is never hidden, and the UPS lost lamp is smaller than the large one,
    // so its place stays plain panel.
    DrawLamp(p, At(L.ac), colours::kUnlit, false, LampSymbol::Sine, flat);
    DrawLamp(p, At(L.battery), colours::kUnlit, false, LampSymbol::BatteryFull, flat);
    DrawLamp(p, At(L.countdown), colours::kUnlit, false, LampSymbol::Hourglass, flat);
}

QImage Background(const SkinLayout& L) {
    // Drawn straight at its own size; the window stretches it to 480 x 308.
    QImage image(kBackgroundW, kBackgroundH, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(kBackgroundW) / kWindowW, qreal(kBackgroundH) / kWindowH);
    DrawWindow(p, L);
    return image;
}

// The window as it shows the background: stretched without smoothing, as the
// status window paints it. Lamps and buttons are cut out of this, so their
// edges meet the background pixel for pixel.
QImage Canvas(const SkinLayout& L) {
    QImage canvas(kWindowW, kWindowH + kOverhang, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(L.skin == Skin::LowColour ? colours::kPanelFlat : colours::kPanelBottom);
    QPainter p(&canvas);
    p.drawImage(QRect(0, 0, kWindowW, kWindowH), Background(L));
    return canvas;
}

QImage Lamp(const QImage& canvas, const LampPlace& place, const QColor& lens, LampSymbol symbol,
            bool flat) {
    QImage image = canvas.copy(QRect(place.pos, place.size));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawLamp(p, place.bezel, lens, true, symbol, flat);
    return image;
}

QImage Button(const QImage& canvas, QPoint pos, ButtonSymbol symbol, bool pressed, bool flat) {
    QImage image = canvas.copy(QRect(pos, QSize(kButtonSize, kButtonSize)));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawButton(p, QPointF(30, 30), kDiscRadius, symbol, pressed, flat);
    return image;
}

QString Id(int id) {
    return QString::number(id);
}

}  // namespace

std::vector<Picture> RenderSkin(Skin skin) {
    const SkinLayout& L = Layout(skin);
    const bool flat = skin == Skin::LowColour;
    const QImage canvas = Canvas(L);
    std::vector<Picture> out;
    out.push_back({Id(L.background), Background(L)});
    out.push_back({Id(L.connected),
                   Lamp(canvas, L.connection, colours::kGreen, LampSymbol::LinkJoined, flat)});
    out.push_back({Id(L.disconnected),
                   Lamp(canvas, L.connection, colours::kGreyRed, LampSymbol::LinkBroken, flat)});
    out.push_back({Id(L.acNormal), Lamp(canvas, L.ac, colours::kGreen, LampSymbol::Sine, flat)});
    out.push_back(
        {Id(L.acFailure), Lamp(canvas, L.ac, colours::kRed, LampSymbol::SineFailed, flat)});
    out.push_back({Id(L.batteryNormal),
                   Lamp(canvas, L.battery, colours::kGreen, LampSymbol::BatteryFull, flat)});
    out.push_back(
        {Id(L.batteryLow), Lamp(canvas, L.battery, colours::kRed, LampSymbol::BatteryLow, flat)});
    out.push_back({Id(L.countdownLamp),
                   Lamp(canvas, L.countdown, colours::kAmber, LampSymbol::Hourglass, flat)});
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
        out.push_back({Id(b.ids.normal), Button(canvas, b.pos, b.symbol, false, flat)});
        out.push_back({Id(b.ids.pressed), Button(canvas, b.pos, b.symbol, true, flat)});
    }
    return out;
}

std::vector<Picture> RenderShared() {
    const SkinLayout& L = Layout(Skin::Normal);
    const QImage canvas = Canvas(L);
    std::vector<Picture> out;
    out.push_back(
        {Id(kUpsLostId), Lamp(canvas, L.connection, colours::kAmber, LampSymbol::UpsLost, false)});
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
        QImage image(kTitleButtonSize, kTitleButtonSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawTitleButton(p, QRectF(0, 0, kTitleButtonSize, kTitleButtonSize), t.close, t.down);
        p.end();
        out.push_back({QString::fromLatin1(t.name), image});
    }
    return out;
}

}  // namespace art
