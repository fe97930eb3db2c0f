/*
 * Draws a sample of the status window for one skin and one state name into a single image. The
 * state string is first turned into a few flags, and these pick the lamps, the captions, their
 * colours and the event lines. Everything goes through one painter in stacking order, so later
 * drawing covers earlier drawing: background, lamps, labels, buttons, then the event list.
 * Positions come from the skin's layout and shared constants, pictures from the caller's set.
 */
#include "res/art/Preview.h"

#include <QFont>
#include <QPainter>
#include <QStringList>

namespace art {

namespace {

QImage Get(const PictureSet& pictures, int id) {
    // Pictures are keyed by their number in decimal. A number that is absent from the set yields a
    // null image, which the painter skips, leaving a gap instead of stopping.
    return pictures.value(QString::number(id)).convertToFormat(QImage::Format_RGB32);
}

void Label(QPainter& p, const QRectF& panel, const QString& text, bool red, Qt::Alignment align,
           int pixelSize) {
    // The label's own rectangle is the panel less its two-pixel margin.
    const QRectF r = panel.adjusted(2, 2, -2, -2);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(red ? QColor(255, 0, 0) : QColor(0, 0, 0));
    // The extra two pixels come on top of the margin, so left-aligned text starts four pixels
    // inside the panel while centred text stays centred.
    p.drawText(r.adjusted(align & Qt::AlignLeft ? 2 : 0, 0, 0, 0), align | Qt::AlignVCenter, text);
}

}  // namespace

QImage RenderPreview(Skin skin, const QString& state, const PictureSet& pictures) {
    const SkinLayout& L = Layout(skin);
    QImage out(kWindowW, kWindowH, QImage::Format_RGB32);
    QPainter p(&out);
    // The new image's pixels are uninitialised, so the background has to come first and span the
    // whole window.
    p.drawImage(QRect(0, 0, kWindowW, kWindowH), Get(pictures, L.background));
    p.setRenderHint(QPainter::TextAntialiasing);

    const bool disconnected = state == QLatin1String("disconnected");
    const bool upsLost = state == QLatin1String("ups-lost");
    // The flags nest: countdown also sets batteryLow and acFailure, and battery-low also sets
    // acFailure. An unknown name sets none and is drawn as connected.
    const bool acFailure = state == QLatin1String("ac-failure") ||
                           state == QLatin1String("battery-low") ||
                           state == QLatin1String("countdown");
    const bool batteryLow =
        state == QLatin1String("battery-low") || state == QLatin1String("countdown");
    const bool countdown = state == QLatin1String("countdown");
    const int textSize = skin == Skin::LargeFonts ? 16 : 13;

    // Lamps first, labels over them, as the window stacks them.
    const int connectionId = upsLost ? kUpsLostId : disconnected ? L.disconnected : L.connected;
    p.drawImage(L.connection.pos, Get(pictures, connectionId));
    if (acFailure) {
        p.drawImage(L.ac.pos, Get(pictures, L.acFailure));
        p.drawImage(L.battery.pos, Get(pictures, batteryLow ? L.batteryLow : L.batteryNormal));
        Label(p, L.acText, QStringLiteral("AC Failure"), true, Qt::AlignLeft, textSize);
        Label(p, L.batteryText,
              batteryLow ? QStringLiteral("Battery Low") : QStringLiteral("Battery Normal"),
              batteryLow, Qt::AlignLeft, textSize);
    }
    if (countdown) {
        p.drawImage(L.countdown.pos, Get(pictures, L.countdownLamp));
        Label(p, L.countdownText, QStringLiteral("00:12:34"), true, Qt::AlignHCenter, textSize);
    }
    Label(p, L.hostText, QStringLiteral("192.168.1.10"), disconnected, Qt::AlignHCenter, textSize);

    for (const auto& [pos, id] : {std::pair{kSettingsButton, L.settings.normal},
                                  std::pair{kClosedFilesButton, L.closedFiles.normal},
                                  std::pair{kAboutButton, L.about.normal},
                                  std::pair{L.eventLogButton, L.eventLog.normal}}) {
        p.drawImage(pos, Get(pictures, id));
    }
    p.drawImage(kMinButton, pictures.value(QStringLiteral("MINU")));
    p.drawImage(kCloseButton, pictures.value(QStringLiteral("CLOSEU")));

    // The event list: lines in a 14-pixel sans-serif font, a scroll bar at the right.
    QStringList lines{QStringLiteral("06/3/7 14:05:09 connect to 192.168.1.10")};
    if (disconnected) {
        lines << QStringLiteral("06/3/7 14:06:30 disconnected");
    }
    if (upsLost) {
        lines << QStringLiteral("06/3/7 14:06:30 Communication with UPS lost");
    }
    if (acFailure) {
        lines << QStringLiteral("06/3/7 14:07:02 AC Failure");
    }
    if (batteryLow) {
        lines << QStringLiteral("06/3/7 14:19:47 Battery Low");
    }
    if (countdown) {
        lines << QStringLiteral("06/3/7 14:19:48 Shutdown in 00:12:34");
    }
    const QRectF list = L.eventList.adjusted(2, 2, -2, -2);
    // The bar takes the rightmost 16 pixels of the inset list, and the text width below ends one
    // pixel before it.
    const QRectF bar(list.right() - 16, list.top(), 16, list.height());
    p.fillRect(bar, QColor(0xe4, 0xe8, 0xec));
    p.fillRect(bar.adjusted(3, 18, -3, -40), QColor(0xa6, 0xb0, 0xbc));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    qreal y = list.top() + 1;
    for (const QString& line : lines) {
        p.drawText(QRectF(list.left() + 3, y, bar.left() - list.left() - 4, 14),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        // The step equals the height of a line's rectangle, so lines neither overlap nor gap. A
        // countdown has four, at 1, 15, 29 and 43 pixels below the list's top.
        y += 14;
    }
    return out;
}

}  // namespace art
