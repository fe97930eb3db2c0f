/*
 * Draws the hand cursor at two sizes and the application icon at a requested size, all on
 * transparent ground. The small hand comes from a character map, while the double-size hand is
 * built from curves in the same coordinates, so the two shapes match. The icon is painted in
 * layers from back to front: tile, battery shell, dark inside, green charge and, on larger icons,
 * a bolt. Each function returns a new image and keeps no state between calls.
 */
#include "res/art/Icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <cmath>

#include "res/art/Painting.h"

namespace art {

QImage HandCursor() {
    // '#' outline, '.' fill, anything else transparent. Drawn pixel by pixel:
    // a cursor must be crisp at its natural size.
    static const char* const kRows[] = {
        "     ####",
        "    #....#",
        "    #....#",
        "    #....#",
        "    #....#",
        "    #....#####",
        "    #....#...#",
        "    #....#...#####",
        "    #....#...#...#",
        "    #....#...#...####",
        " ####....#...#...#..#",
        "#...#....#...#...#..#",
        "#...................#",
        "#...................#",
        " #..................#",
        " #..................#",
        "  #.................#",
        "   #...............#",
        "    #..............#",
        "    #..............#",
        "     #............#",
        "     #............#",
        "     ##############",
    };
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    int y = 0;
    // Rows may differ in length, since each ends at its own terminator and the pixels beyond it
    // stay transparent. The map must fit within 32 by 32.
    for (const char* row : kRows) {
        for (int x = 0; row[x] != '\0'; ++x) {
            if (row[x] == '#') {
                image.setPixel(x, y, qRgba(0, 0, 0, 255));
            } else if (row[x] == '.') {
                image.setPixel(x, y, qRgba(255, 255, 255, 255));
            }
        }
        ++y;
    }
    return image;
}

QImage HandCursor2x() {
    // In the small hand's pixel units: the white inside of each finger and of
    // the palm with the thumb. The fingers stand apart by one unit, the black
    // line between them, down to the palm at y = 12.
    auto finger = [](qreal left, qreal right, qreal top) {
        // A straight-sided finger with a half-round tip. For finger(5, 9, 1) the radius is 2, so
        // the arc runs from (5, 3) over (7, 1) to (9, 3); the negative sweep takes it over the
        // top. The sides end at 12.5, half a unit inside the palm, so that no line shows at the
        // joint.
        QPainterPath path;
        const qreal r = (right - left) / 2;
        path.moveTo(left, 12.5);
        path.lineTo(left, top + r);
        path.arcTo(QRectF(left, top, 2 * r, 2 * r), 180, -180);
        path.lineTo(right, 12.5);
        path.closeSubpath();
        return path;
    };
    QPainterPath palm;
    palm.moveTo(1, 12.6);
    palm.quadTo(1, 11, 2.4, 11);
    palm.lineTo(4, 11);
    palm.lineTo(4, 12);
    palm.lineTo(20, 12);
    palm.lineTo(20, 16.4);
    palm.cubicTo(20, 19.2, 19, 20.4, 18.4, 22);
    palm.lineTo(6.6, 22);
    palm.cubicTo(5.4, 19.6, 3.4, 17.2, 1.6, 14.6);
    palm.quadTo(1, 13.8, 1, 12.6);
    palm.closeSubpath();
    const QPainterPath fingers[] = {finger(5, 9, 1), finger(10, 13, 6), finger(14, 17, 8),
                                    finger(18, 20, 10)};
    QPainterPath inside = palm;
    for (const QPainterPath& f : fingers) {
        inside = inside.united(f);
    }
    // The outline: the whole hand grown by one unit, round at every corner.
    QPainterPathStroker grow;
    // The pen is centred on the edge, so width 2 reaches one unit outwards: the first finger's
    // left side at 5 gets its outline from 4, as in the small hand. The stroke alone is just a
    // band, hence the union with the inside.
    grow.setWidth(2);
    grow.setJoinStyle(Qt::RoundJoin);
    grow.setCapStyle(Qt::RoundCap);
    const QPainterPath outline = grow.createStroke(inside).united(inside).simplified();

    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    // Black goes first and the white parts on top. The one-unit gaps between fingers lie within
    // the outline and are not painted over, which leaves the black dividing lines.
    p.fillPath(outline, Qt::black);
    p.fillPath(palm, Qt::white);
    for (const QPainterPath& f : fingers) {
        p.fillPath(f, Qt::white);
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage AppIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // Small sizes snap every edge to whole pixels so the battery stays sharp.
    const bool small = size <= 32;
    auto snap = [&](qreal v) { return small ? std::round(v) : v; };

    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, colours::kPanelTop.lighter(112));
    tile.setColorAt(1, colours::kPanelBottom);
    const qreal radius = s * 0.18;
    p.setPen(QPen(QColor(0x10, 0x14, 0x19), std::max(1.0, s / 32)));
    p.setBrush(tile);
    // The border pen straddles its path, so the tile is inset by half the pen width to keep the
    // border inside the image. At size 16 the pen is 1 and the tile runs from 0.5 to 15.5.
    const qreal half = std::max(1.0, s / 32) / 2;
    p.drawRoundedRect(QRectF(half, half, s - 2 * half, s - 2 * half), radius, radius);

    // Battery lying on its side: white shell, green charge, terminal right.
    const qreal wall = small ? std::max(1.0, std::round(s / 14)) : s * 0.065;
    // At size 16 this snaps to x 2, y 4, width 11, height 7, and the cap to x 13, y 6, width 1,
    // height 3, so both are centred on y = 7.5.
    const QRectF body(snap(s * 0.12), snap(s * 0.28), snap(s * 0.66), snap(s * 0.44));
    const QRectF cap(body.right(), snap(s * 0.4), snap(s * 0.09), snap(s * 0.2));
    const QColor shell(0xf4, 0xf7, 0xfa);
    p.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(body, small ? 1 : s * 0.06, small ? 1 : s * 0.06);
    outer.addRect(cap);
    p.setBrush(shell);
    // Merging body and cap into one outline avoids a faint antialiased seam along their shared
    // edge.
    p.drawPath(outer.simplified());
    const QRectF inner = body.adjusted(wall, wall, -wall, -wall);
    p.setBrush(QColor(0x1a, 0x20, 0x27));
    p.drawRect(inner);
    // The gap leaves a dark rim between charge and shell. At 16 pixels and below there is no room
    // for it, so the charge fills the whole inside.
    const qreal gap = small ? (size <= 16 ? 0 : 1) : s * 0.035;
    const QRectF charge = inner.adjusted(gap, gap, -gap, -gap);
    QLinearGradient green(charge.topLeft(), charge.bottomLeft());
    green.setColorAt(0, colours::kGreen.lighter(130));
    green.setColorAt(1, colours::kGreen.darker(115));
    p.setBrush(green);
    p.drawRect(charge);
    if (size >= 48) {
        // A lightning bolt across the charge says "power".
        const QPointF c = charge.center();
        // The bolt reaches 0.95 * 0.62, about 0.59 of the charge height, either side of the
        // centre. It therefore pokes slightly past the charge but stays within the dark inside.
        // Its points mirror each other through the centre, so change them in pairs.
        const qreal k = charge.height() * 0.62;
        QPainterPath bolt;
        bolt.moveTo(c + QPointF(0.25 * k, -0.95 * k));
        bolt.lineTo(c + QPointF(-0.45 * k, 0.12 * k));
        bolt.lineTo(c + QPointF(0.0 * k, 0.12 * k));
        bolt.lineTo(c + QPointF(-0.25 * k, 0.95 * k));
        bolt.lineTo(c + QPointF(0.45 * k, -0.12 * k));
        bolt.lineTo(c + QPointF(0.0 * k, -0.12 * k));
        bolt.closeSubpath();
        p.setBrush(QColor(0x10, 0x16, 0x1c));
        p.drawPath(bolt);
    }
    return image;
}

}  // namespace art
