/*
 * Paints the tray pictures with vector shapes and saves them as PNG files. LookOf turns a state
 * into a charge level and colours; TrayIcon then layers the tile, the battery case, its dark
 * inside and the charge, and two of the states get a sign or a stroke on top. All measures are
 * fractions of the size, rounded to whole pixels at 32 and below. WriteTrayIcons runs this for
 * each state and size and carries on after a failed file.
 */
#include "res/art/TrayIcons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "res/art/Painting.h"

namespace art {

namespace {

// The sizes trays ask for: 16 to 24 on most panels, larger on HiDPI ones.
constexpr int kTraySizes[] = {16, 22, 24, 32, 48, 64};

struct Look {
    qreal charge;      // the filled part of the battery, 0 to 1
    QColor fill;       // the charge's colour
    QColor shell;      // the battery's case
    bool greyTile;     // the panel drained of its blue
};

Look LookOf(TrayState state) {
    const QColor white(0xf4, 0xf7, 0xfa);
    switch (state) {
        case TrayState::Normal:
            return {1.0, colours::kGreen, white, false};
        case TrayState::OnBattery:
            return {0.55, colours::kAmber, white, false};
        case TrayState::BatteryLow:
            return {0.2, colours::kRed, white, false};
        case TrayState::UpsLost:
            // A charge of zero makes TrayIcon skip the charge rectangle altogether, so the fill
            // colour given here is not painted.
            return {0.0, colours::kUnlit, QColor(0xc4, 0xca, 0xd1), false};
        case TrayState::Disconnected:
            return {0.0, colours::kUnlit, QColor(0xa4, 0xaa, 0xb1), true};
    }
    return {};
}

}  // namespace

QImage TrayIcon(TrayState state, int size) {
    const Look look = LookOf(state);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Small sizes keep every edge on whole pixels so the battery stays sharp.
    const bool small = size <= 32;
    // At size 16 the body's left edge 1.6 becomes 2, its top 4.32 becomes 4, its width 11.2
    // becomes 11 and its height 7.36 becomes 7. Larger sizes keep the fractions and rely on
    // antialiasing.
    const auto px = [&](qreal v) { return small ? std::round(v) : v; };
    const qreal line = std::max(1.0, s / 32);

    // The panel tile, lit from the top left.
    QLinearGradient tile(0, 0, 0, s);
    const QColor top = look.greyTile ? QColor(0x5a, 0x5d, 0x61) : colours::kPanelTop.lighter(112);
    const QColor bottom = look.greyTile ? QColor(0x32, 0x34, 0x37) : colours::kPanelBottom;
    tile.setColorAt(0, top);
    tile.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0x10, 0x14, 0x19), line));
    p.setBrush(tile);
    // A pen is centred on the outline it follows, so the inset of half a line keeps the whole
    // stroke inside the image.
    p.drawRoundedRect(QRectF(line / 2, line / 2, s - line, s - line), s * 0.18, s * 0.18);

    // The battery on its side, terminal to the right, filled from the left.
    const qreal wall = small ? std::max(1.0, std::round(s / 14)) : s * 0.065;
    const QRectF body(px(s * 0.1), px(s * 0.27), px(s * 0.7), px(s * 0.46));
    const QRectF cap(body.right(), px(s * 0.39), px(s * 0.1), px(s * 0.22));
    p.setPen(Qt::NoPen);
    QPainterPath shell;
    shell.addRoundedRect(body, small ? 1 : s * 0.06, small ? 1 : s * 0.06);
    shell.addRect(cap);
    p.setBrush(look.shell);
    // The body and the cap only touch along an edge; simplified() joins them into one outline,
    // filled in one go.
    p.drawPath(shell.simplified());
    const QRectF inner = body.adjusted(wall, wall, -wall, -wall);
    p.setBrush(colours::kDisplayFill);
    p.drawRect(inner);
    if (look.charge > 0) {
        const qreal gap = small ? (size <= 16 ? 0 : 1) : s * 0.035;
        QRectF charge = inner.adjusted(gap, gap, -gap, -gap);
        // At size 16 the inside is 9 pixels wide with no gap, so 0.55 gives 4.95, rounded to 5,
        // and 0.2 gives 1.8, rounded to 2. The lower bound of one pixel keeps a low charge
        // visible.
        charge.setWidth(std::max(1.0, px(charge.width() * look.charge)));
        QLinearGradient glow(charge.topLeft(), charge.bottomLeft());
        glow.setColorAt(0, look.fill.lighter(130));
        glow.setColorAt(1, look.fill.darker(115));
        p.setBrush(glow);
        p.drawRect(charge);
    }

    if (state == TrayState::UpsLost) {
        // An amber warning sign over the lower right corner.
        const qreal w = s * 0.56;
        // The sign is moved in by one line width from the right and bottom edges to leave room for
        // its outline.
        const QPointF apex(s - w / 2 - line, s - w * 0.92 - line);
        QPainterPath sign;
        sign.moveTo(apex);
        sign.lineTo(s - line, s - line);
        sign.lineTo(s - w - line, s - line);
        sign.closeSubpath();
        p.setPen(QPen(QColor(0x10, 0x14, 0x19), line, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.setBrush(colours::kAmber);
        p.drawPath(sign);
        const qreal bar = std::max(1.0, px(s / 14));
        const qreal x = std::round(apex.x() - bar / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x10, 0x14, 0x19));
        // The exclamation mark's stroke runs from 0.3 to 0.62 of w below the apex and its dot
        // starts at 0.72, since the base lies at 0.92.
        p.drawRect(QRectF(x, apex.y() + w * 0.3, bar, w * 0.32));
        p.drawRect(QRectF(x, s - line - w * 0.2, bar, bar));
    } else if (state == TrayState::Disconnected) {
        // Struck through, corner to corner, dark edged so it reads on any panel.
        const QPointF from(s * 0.14, s * 0.86);
        const QPointF to(s * 0.86, s * 0.14);
        // The dark stroke must be drawn before the narrower red one, which leaves it showing as an
        // edge: at size 16 the widths are 3.2 and 1.76, so 0.72 pixels remain on each side.
        p.setPen(QPen(QColor(0x10, 0x14, 0x19), std::max(3.0, s * 0.2), Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(from, to);
        p.setPen(QPen(colours::kRed, std::max(1.5, s * 0.11), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, to);
    }
    return image;
}

bool WriteTrayIcons(const QDir& res) {
    bool ok = true;
    for (TrayState state : kTrayStates) {
        for (int size : kTraySizes) {
            const QString path = res.filePath(QStringLiteral("icons/tray-%1-%2.png")
                                                  .arg(QLatin1String(TrayStateName(state)))
                                                  .arg(size));
            if (!TrayIcon(state, size).save(path, "PNG")) {
                std::fprintf(stderr, "pw_artgen: cannot write %s\n", qPrintable(path));
                ok = false;
            }
        }
    }
    return ok;
}

}  // namespace art
