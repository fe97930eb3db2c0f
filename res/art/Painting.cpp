/*
 * Paints the parts of the status window from vector shapes: panel, insets, figures plate, wells,
 * lamps and buttons. The helpers build symbols as painter paths whose sizes are fractions of the
 * lens or of a unit k, so a symbol grows with its carrier; the Draw functions then fill the layers
 * from back to front, and later layers rely on covering earlier ones. Light comes from the top
 * left throughout: raised parts are bright there, recesses dark. With flat set, single colours
 * replace the gradients, mostly through Shade. Each public Draw function saves and restores the
 * painter, so pens, clips and hints do not leak to the caller.
 */
#include "res/art/Painting.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace art {

namespace {

// Works on a copy of the colour; a runs from 0 (invisible) to 255 (opaque).
QColor Alpha(QColor c, int a) {
    c.setAlpha(a);
    return c;
}

// Blends channel by channel, alpha included: t = 0 gives a, t = 1 gives b. From red 18 to red 82,
// t = 0.45 gives about 47. Keep t between 0 and 1, or channels can leave their range.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// Turns a line into the outline of its stroke, an area that can be filled, united with other
// shapes or subtracted from them. The round caps reach half the width beyond each end, which
// callers have to allow for. simplified() merges the places where the stroke overlaps itself.
QPainterPath Stroke(const QPainterPath& path, qreal width) {
    QPainterPathStroker s;
    s.setWidth(width);
    s.setCapStyle(Qt::RoundCap);
    s.setJoinStyle(Qt::RoundJoin);
    return s.createStroke(path).simplified();
}

QPainterPath Line(QPointF a, QPointF b) {
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

// One radius serves both axes, so the result is a circle.
QPainterPath Ellipse(QPointF c, qreal r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

QPainterPath Rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// Tells wide lamps from roughly square ones: 100 x 60 is a pill because 100 exceeds 78, while 70 x
// 60 becomes an ellipse.
bool IsPill(const QRectF& r) {
    return r.width() > r.height() * 1.3;
}

// The caller passes the pill decision in, because shrinking a rectangle by equal margins changes
// its proportions. A 76 x 60 bezel is no pill, but cut by 10 on each side it is 56 x 40, which
// would count as one, and the rings of one lamp would then differ in shape.
QPainterPath LampShape(const QRectF& r, bool pill) {
    if (pill) {
        return Rounded(r, r.height() * 0.32);
    }
    QPainterPath path;
    path.addEllipse(r);
    return path;
}

// --- lamp symbols, in the lens rectangle L --------------------------------

QPainterPath SinePath(const QRectF& L) {
    // The shorter side sets the scale, so the wave keeps its proportions in a wide lens. With s =
    // 50 it is 36 wide and swings 10 up and 10 down.
    const qreal s = std::min(L.width(), L.height());
    const qreal x0 = L.center().x() - 0.36 * s;
    const qreal x1 = L.center().x() + 0.36 * s;
    const qreal amp = 0.2 * s;
    QPainterPath path;
    const int steps = 48;
    // 49 points for 48 segments: the inclusive end closes the full period at x1. The sine is
    // subtracted because y grows downwards, which makes the wave rise first.
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        const QPointF pt(x0 + (x1 - x0) * t,
                         L.center().y() - amp * std::sin(2 * std::numbers::pi * t));
        // Without a moveTo for the first point, the path would begin with a line from (0, 0).
        if (i == 0) {
            path.moveTo(pt);
        } else {
            path.lineTo(pt);
        }
    }
    return path;
}

QPainterPath SineSymbol(const QRectF& L, bool failed) {
    const qreal s = std::min(L.width(), L.height());
    QPainterPath wave = Stroke(SinePath(L), 0.105 * s);
    if (!failed) {
        return wave;
    }
    const QPointF c = L.center();
    const QPainterPath slash =
        Line(c + QPointF(0.25 * s, -0.31 * s), c + QPointF(-0.25 * s, 0.31 * s));
    // The order matters: a broad gap is cut out of the wave first, then the thinner slash is laid
    // into it. That leaves (0.22 - 0.075) / 2 = 0.0725 s clear on each side; cutting last would
    // remove the slash as well.
    return wave.subtracted(Stroke(slash, 0.22 * s)).united(Stroke(slash, 0.075 * s));
}

QPainterPath BatterySymbol(const QRectF& L, bool low) {
    const qreal s = std::min(L.width(), L.height());
    // Moved down a little to make up for the terminal on top: the symbol then reaches from 0.295 s
    // above the lens centre to 0.31 s below it.
    const QPointF c = L.center() + QPointF(0, 0.04 * s);
    const QRectF body(c.x() - 0.18 * s, c.y() - 0.27 * s, 0.36 * s, 0.54 * s);
    const qreal wall = 0.055 * s;
    // The case is a frame: the outer rectangle minus one smaller by the wall on each side.
    QPainterPath path = Rounded(body, 0.05 * s)
                            .subtracted(Rounded(body.adjusted(wall, wall, -wall, -wall), 0.02 * s));
    path.addRect(QRectF(c.x() - 0.075 * s, body.top() - 0.065 * s, 0.15 * s, 0.07 * s));
    // Inset by more than the wall, which keeps 0.04 s of glass between the case and the bars.
    const QRectF inner = body.adjusted(0.095 * s, 0.095 * s, -0.095 * s, -0.095 * s);
    const int bars = 4;
    const qreal gap = 0.03 * s;
    // What the gaps leave is shared equally: the inner height is 0.35 s, three gaps take 0.09 s,
    // so each bar is 0.065 s high.
    const qreal barH = (inner.height() - gap * (bars - 1)) / bars;
    // Bars are stacked from the bottom upwards, so a low battery keeps the lowest one.
    for (int i = 0; i < (low ? 1 : bars); ++i) {
        const qreal top = inner.bottom() - barH - i * (barH + gap);
        path.addRect(QRectF(inner.left(), top, inner.width(), barH));
    }
    return path.simplified();
}

QPainterPath HourglassSymbol(const QRectF& L) {
    const qreal s = std::min(L.width(), L.height());
    const QPointF c = L.center();
    QPainterPath path;
    // The two end plates lie from 0.28 s to 0.35 s above and below the centre; the glass is drawn
    // to meet their inner edges.
    path.addRoundedRect(QRectF(c.x() - 0.25 * s, c.y() - 0.35 * s, 0.5 * s, 0.07 * s), 0.02 * s,
                        0.02 * s);
    path.addRoundedRect(QRectF(c.x() - 0.25 * s, c.y() + 0.28 * s, 0.5 * s, 0.07 * s), 0.02 * s,
                        0.02 * s);
    QPainterPath glass;
    // Draws one wall per pass, mirrored by the sign of side. Each wall runs from 0.18 s off the
    // axis to 0.04 s at the neck and out again, and the stroke below gives it its thickness.
    for (int side : {-1, 1}) {
        glass.moveTo(c + QPointF(side * 0.18 * s, -0.28 * s));
        glass.cubicTo(c + QPointF(side * 0.18 * s, -0.1 * s),
                      c + QPointF(side * 0.04 * s, -0.06 * s), c + QPointF(side * 0.04 * s, 0));
        glass.cubicTo(c + QPointF(side * 0.04 * s, 0.06 * s), c + QPointF(side * 0.18 * s, 0.1 * s),
                      c + QPointF(side * 0.18 * s, 0.28 * s));
    }
    path = path.united(Stroke(glass, 0.055 * s));
    // Sand left in the upper half is a triangle with its tip just above the neck; the fallen sand
    // is a heap whose curve peaks at 0.17 s, half-way between its base at 0.28 s and the control
    // point at 0.06 s.
    QPainterPath sand;
    sand.moveTo(c + QPointF(-0.1 * s, -0.12 * s));
    sand.lineTo(c + QPointF(0.1 * s, -0.12 * s));
    sand.lineTo(c + QPointF(0, -0.02 * s));
    sand.closeSubpath();
    sand.moveTo(c + QPointF(-0.15 * s, 0.28 * s));
    sand.quadTo(c + QPointF(0, 0.06 * s), c + QPointF(0.15 * s, 0.28 * s));
    sand.closeSubpath();
    // The trickle ends at 0.2 s, below the top of the heap, so that the two join without a gap.
    path = path.united(sand).united(Stroke(Line(c, c + QPointF(0, 0.2 * s)), 0.03 * s));
    return path.simplified();
}

// Plug and cable on the left, socket or UPS on the right, in a wide lens.
QPainterPath LinkSymbol(const QRectF& L, LampSymbol symbol) {
    // Measures are fractions of the height, since this lens is wider than high. The UPS box is 1.0
    // h wide against 0.56 h for the socket, so the UPS lost symbol starts 0.25 h further left to
    // stay near the middle.
    const qreal h = L.height();
    const qreal cy = L.center().y();
    const qreal cx = L.center().x() + (symbol == LampSymbol::UpsLost ? -0.25 * h : 0);
    const bool broken = symbol == LampSymbol::LinkBroken;
    const qreal cable = 0.17 * h;
    QPainterPath path;
    // Plug: body, two prongs, cable.
    const QRectF plug(cx - 0.62 * h - (broken ? 0.22 * h : 0), cy - 0.3 * h, 0.52 * h, 0.6 * h);
    path.addRoundedRect(plug, 0.08 * h, 0.08 * h);
    // The prongs end 0.12 h right of cx when joined, which is 0.08 h inside the socket. When
    // broken, the plug moves left by 0.22 h and the socket right by 0.2 h, opening a gap of 0.34 h
    // between prong tips and socket.
    for (qreal dy : {-0.14 * h, 0.14 * h}) {
        path.addRect(QRectF(plug.right(), cy + dy - 0.055 * h, 0.22 * h, 0.11 * h));
    }
    // Starts 0.28 h inside the lens; the round cap takes back 0.085 h of that, so the cable's end
    // stays clear of the rim.
    path = path.united(
        Stroke(Line(QPointF(L.left() + 0.28 * h, cy), QPointF(plug.left(), cy)), cable));
    if (symbol == LampSymbol::UpsLost) {
        // The UPS: a box split by a crack.
        const QRectF box(cx + 0.02 * h, cy - 0.4 * h, 1.0 * h, 0.8 * h);
        QPainterPath ups = Rounded(box, 0.09 * h);
        // The crack starts one unit above the box and ends one unit below it. The stroker's flat
        // caps would otherwise leave slivers at the slanted ends, and the box would not come apart
        // into two pieces.
        QPainterPath crack(QPointF(box.left() + 0.58 * box.width(), box.top() - 1));
        crack.lineTo(box.left() + 0.38 * box.width(), box.top() + 0.4 * box.height());
        crack.lineTo(box.left() + 0.64 * box.width(), box.top() + 0.58 * box.height());
        crack.lineTo(box.left() + 0.46 * box.width(), box.bottom() + 1);
        QPainterPathStroker s;
        s.setWidth(0.1 * h);
        s.setJoinStyle(Qt::MiterJoin);
        ups = ups.subtracted(s.createStroke(crack));
        return path.united(ups).simplified();
    }
    // Socket: body with two slots when empty, cable to the right edge.
    const QRectF socket(cx + 0.04 * h + (broken ? 0.2 * h : 0), cy - 0.38 * h, 0.56 * h, 0.76 * h);
    QPainterPath sock = Rounded(socket, 0.09 * h);
    // The slots show just while the plug is out, as joined prongs fill their place. Each slot
    // begins one unit left of the socket, so its rounded corners fall outside and the edge is cut
    // open.
    if (broken) {
        for (qreal dy : {-0.14 * h, 0.14 * h}) {
            sock = sock.subtracted(
                Rounded(QRectF(socket.left() - 1, cy + dy - 0.06 * h, 0.24 * h + 1, 0.12 * h), 1));
        }
    }
    path = path.united(sock).united(
        Stroke(Line(QPointF(socket.right(), cy), QPointF(L.right() - 0.28 * h, cy)), cable));
    return path.simplified();
}

QPainterPath LampSymbolPath(const QRectF& L, LampSymbol symbol) {
    switch (symbol) {
        case LampSymbol::LinkJoined:
        case LampSymbol::LinkBroken:
        case LampSymbol::UpsLost:
            return LinkSymbol(L, symbol);
        case LampSymbol::Sine:
            return SineSymbol(L, false);
        case LampSymbol::SineFailed:
            return SineSymbol(L, true);
        case LampSymbol::BatteryFull:
            return BatterySymbol(L, false);
        case LampSymbol::BatteryLow:
            return BatterySymbol(L, true);
        case LampSymbol::Hourglass:
            return HourglassSymbol(L);
    }
    // Reached just for a value outside the cases above; the empty path then draws nothing.
    return {};
}

// --- button symbols, in units of k around the centre ------------------------

QPainterPath GearPath(QPointF c, qreal k) {
    // Each tooth is four points: a foot at 14 degrees to either side of its middle on the inner
    // radius, and a tip at 8.5 degrees on the outer one. The first tooth spans 8.5 to 36.5 degrees
    // and the next starts at 53.5, leaving a valley of 17 degrees. The offset of 22.5 puts
    // valleys, not teeth, on the axes.
    QPolygonF poly;
    const int teeth = 8;
    const qreal ro = 1.0 * k;
    const qreal rr = 0.74 * k;
    auto at = [&](qreal radius, qreal degrees) {
        const qreal a = degrees * std::numbers::pi / 180.0;
        return c + QPointF(radius * std::cos(a), radius * std::sin(a));
    };
    for (int i = 0; i < teeth; ++i) {
        const qreal t = i * 360.0 / teeth + 22.5;
        poly << at(rr, t - 14) << at(ro, t - 8.5) << at(ro, t + 8.5) << at(rr, t + 14);
    }
    QPainterPath path;
    path.addPolygon(poly);
    // addPolygon leaves the outline open, so it is closed by hand before the hub is cut out.
    path.closeSubpath();
    return path.subtracted(Ellipse(c, 0.34 * k)).simplified();
}

// The dot ends 0.49 k above the centre and the stem begins at 0.36 k, so they stay apart. The
// table goes once round the stem with its serifs, in units of k with y downwards.
QPainterPath InfoPath(QPointF c, qreal k) {
    QPainterPath path = Ellipse(c + QPointF(0.02 * k, -0.68 * k), 0.19 * k);
    QPolygonF stem;
    const qreal pts[][2] = {{-0.3, -0.36},  {0.14, -0.36}, {0.14, 0.56}, {0.32, 0.56},
                            {0.32, 0.8},    {-0.3, 0.8},   {-0.3, 0.56}, {-0.12, 0.56},
                            {-0.12, -0.14}, {-0.3, -0.14}};
    for (const auto& pt : pts) {
        stem << c + QPointF(pt[0] * k, pt[1] * k);
    }
    path.addPolygon(stem);
    path.closeSubpath();
    return path.simplified();
}

// The shadow goes down first and shifts further down than right, as the light from the upper left
// demands.
void FillWithShadow(QPainter& p, const QPainterPath& path, const QColor& fill, qreal offset) {
    p.fillPath(path.translated(offset * 0.8, offset * 1.2), QColor(0, 0, 0, 120));
    p.fillPath(path, fill);
}

void DrawButtonSymbol(QPainter& p, QPointF c, qreal k, ButtonSymbol symbol) {
    const QColor white(0xf6, 0xf9, 0xfc);
    const QColor ink(0x2a, 0x48, 0x68);
    // In a button of radius 25, k is 13.5 and the shadow offset 1.2; the lower limit keeps it
    // visible on small symbols.
    const qreal shadow = std::max(1.0, k * 0.09);
    switch (symbol) {
        case ButtonSymbol::Gear:
            FillWithShadow(p, GearPath(c, k), white, shadow);
            return;
        case ButtonSymbol::Info:
            // The letter is far narrower than the other symbols and is drawn 5 percent larger.
            FillWithShadow(p, InfoPath(c, 1.05 * k), white, shadow);
            return;
        case ButtonSymbol::Folder: {
            auto pt = [&](qreal x, qreal y) { return c + QPointF(x * k, y * k); };
            QPainterPath back;
            back.moveTo(pt(-0.95, -0.5));
            back.lineTo(pt(-0.95, -0.7));
            back.lineTo(pt(-0.42, -0.7));
            back.lineTo(pt(-0.3, -0.5));
            back.lineTo(pt(0.92, -0.5));
            back.lineTo(pt(0.92, 0.74));
            back.lineTo(pt(-0.95, 0.74));
            back.closeSubpath();
            QPainterPath doc;
            doc.moveTo(pt(-0.55, -0.92));
            doc.lineTo(pt(0.3, -0.92));
            doc.lineTo(pt(0.58, -0.64));
            doc.lineTo(pt(0.58, 0.3));
            doc.lineTo(pt(-0.55, 0.3));
            doc.closeSubpath();
            QPainterPath front;
            front.moveTo(pt(-0.78, 0.0));
            front.lineTo(pt(1.08, 0.0));
            front.lineTo(pt(0.92, 0.74));
            front.lineTo(pt(-0.95, 0.74));
            front.closeSubpath();
            // One shadow for the union of the three sheets. Separate shadows would add up where
            // they overlap and darken the sheets behind.
            p.fillPath(back.united(doc).united(front).translated(shadow * 0.8, shadow * 1.2),
                       QColor(0, 0, 0, 120));
            p.fillPath(back, QColor(0xc9, 0xd8, 0xe8));
            p.fillPath(doc, white);
            p.setPen(QPen(ink, std::max(1.0, 0.07 * k), Qt::SolidLine, Qt::RoundCap));
            // The text lines lie above y = 0, where the front cover begins, so the cover painted
            // afterwards does not hide them.
            for (qreal y : {-0.62, -0.42, -0.22}) {
                p.drawLine(pt(-0.36, y), pt(0.38, y));
            }
            p.setPen(QPen(ink, std::max(0.8, 0.05 * k)));
            p.setBrush(white);
            p.drawPath(front);
            p.setBrush(Qt::NoBrush);
            return;
        }
        case ButtonSymbol::LogBook: {
            auto pt = [&](qreal x, qreal y) { return c + QPointF(x * k, y * k); };
            // The corners come from pt, so the book is 1.44 k wide and 1.8 k high and sits
            // slightly right of the centre, leaving room for the rings on the left.
            const QRectF book(pt(-0.66, -0.9), pt(0.78, 0.9));
            const QPainterPath body = Rounded(book, 0.1 * k);
            p.fillPath(body.translated(shadow * 0.8, shadow * 1.2), QColor(0, 0, 0, 120));
            p.fillPath(body, white);
            p.fillRect(QRectF(pt(-0.66, -0.9), pt(-0.42, 0.9)), QColor(0xc9, 0xd8, 0xe8));
            p.setPen(QPen(ink, std::max(1.0, 0.075 * k), Qt::SolidLine, Qt::RoundCap));
            // Four entries, each a bullet and a line, at y = -0.52, -0.18, 0.16 and 0.5.
            for (int i = 0; i < 4; ++i) {
                const qreal y = -0.52 + i * 0.34;
                p.setBrush(ink);
                p.drawEllipse(pt(-0.16, y), 0.06 * k, 0.06 * k);
                p.drawLine(pt(0.04, y), pt(0.58, y));
            }
            p.setBrush(Qt::NoBrush);
            // Rings of the binding.
            p.setPen(QPen(QColor(0x1b, 0x2c, 0x3e), std::max(1.0, 0.09 * k), Qt::SolidLine,
                          Qt::RoundCap));
            // The rings run from -0.8 to -0.5 and so stick out past the book's left edge at -0.66.
            for (int i = 0; i < 4; ++i) {
                const qreal y = -0.62 + i * 0.41;
                p.drawLine(pt(-0.8, y), pt(-0.5, y));
            }
            p.setPen(Qt::NoPen);
            return;
        }
    }
}

}  // namespace

// In flat mode the gradient is replaced by the colour it has at 0.45 of its length. With stops at
// 0, 0.3 and 1, the loop stops at the last one and mixes the final pair with t = 0.15 / 0.7, about
// 0.21. The direction and shape of the gradient play no part.
QBrush Shade(const QGradient& gradient, bool flat) {
    if (!flat) {
        return QBrush(gradient);
    }
    const QGradientStops stops = gradient.stops();
    const qreal at = 0.45;
    for (int i = 1; i < stops.size(); ++i) {
        if (stops[i].first >= at) {
            // Two stops may share one position; the check avoids dividing by a zero span.
            const qreal span = stops[i].first - stops[i - 1].first;
            const qreal t = span > 0 ? (at - stops[i - 1].first) / span : 0;
            return QBrush(Mix(stops[i - 1].second, stops[i].second, t));
        }
    }
    // Reached when no later stop lies at or beyond 0.45, for instance with a single stop.
    return QBrush(stops.isEmpty() ? QColor(Qt::black) : stops.last().second);
}

// The bevel and the product mark use fixed coordinates counted from (0, 0), so the window
// rectangle must start there.
void DrawPanel(QPainter& p, const QRectF& window, bool flat) {
    p.save();
    if (flat) {
        p.fillRect(window, colours::kPanelFlat);
    } else {
        QLinearGradient g(window.topLeft(), window.bottomLeft());
        g.setColorAt(0, colours::kPanelTop);
        g.setColorAt(1, colours::kPanelBottom);
        p.fillRect(window, g);
        // Light falling from the top left.
        QRadialGradient sheen(window.topLeft() + QPointF(40, -20), 420);
        sheen.setColorAt(0, QColor(255, 255, 255, 26));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(window, sheen);
    }
    // Outer bevel: lit top and left, shaded bottom and right.
    const qreal w = window.width();
    const qreal h = window.height();
    // The dark edges are painted after the light ones and therefore own the corner pixels at the
    // lower left and upper right.
    p.fillRect(QRectF(0, 0, w, 1), QColor(0x8c, 0x99, 0xa9));
    p.fillRect(QRectF(0, 0, 1, h), QColor(0x8c, 0x99, 0xa9));
    p.fillRect(QRectF(1, 1, w - 2, 1), QColor(0x5f, 0x6c, 0x7c));
    p.fillRect(QRectF(1, 1, 1, h - 2), QColor(0x5f, 0x6c, 0x7c));
    p.fillRect(QRectF(0, h - 1, w, 1), QColor(0x0c, 0x0f, 0x13));
    p.fillRect(QRectF(w - 1, 0, 1, h), QColor(0x0c, 0x0f, 0x13));
    p.fillRect(QRectF(1, h - 2, w - 2, 1), QColor(0x1b, 0x20, 0x27));
    p.fillRect(QRectF(w - 2, 1, 1, h - 2), QColor(0x1b, 0x20, 0x27));

    // Product mark: a pylon and the name, embossed.
    const QColor mark(0xc8, 0xd2, 0xde);
    const QColor shadow(0x12, 0x16, 0x1c, 170);
    QPainterPath pylon;
    // Each moveTo starts a separate stroke: the two legs, two crossarms, the braces between the
    // legs and a short insulator at either end of the upper arm.
    pylon.moveTo(17, 44);
    pylon.lineTo(25, 10);
    pylon.lineTo(33, 44);
    pylon.moveTo(15, 19);
    pylon.lineTo(35, 19);
    pylon.moveTo(17, 27);
    pylon.lineTo(33, 27);
    pylon.moveTo(20.2, 27);
    pylon.lineTo(31.5, 38);
    pylon.moveTo(29.8, 27);
    pylon.lineTo(18.5, 38);
    pylon.moveTo(15, 19);
    pylon.lineTo(15, 22);
    pylon.moveTo(35, 19);
    pylon.lineTo(35, 22);
    // Stroked once into a shape, so the shadow and the mark are exactly alike and differ by the
    // shift of one unit.
    const QPainterPath pylonShape = Stroke(pylon, 1.7);
    p.fillPath(pylonShape.translated(1, 1), shadow);
    p.fillPath(pylonShape, mark);
    QFont name(QStringLiteral("Liberation Sans"));
    // A size in pixels keeps the name's width independent of the screen's resolution setting.
    // Fixed positions around it assume this font; a substitute font would change the widths.
    name.setPixelSize(21);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    QPainterPath text;
    // The text becomes a path, which can be shifted and filled like the pylon. The y value 31 is
    // the baseline, not the top.
    text.addText(42, 31, name, QStringLiteral("Pylonwatch"));
    p.fillPath(text.translated(1, 1), shadow);
    p.fillPath(text, mark);
    QFont sub(QStringLiteral("Liberation Sans"));
    sub.setPixelSize(9);
    sub.setBold(true);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    QPainterPath subText;
    subText.addText(43, 44, sub, QStringLiteral("UPS MONITOR"));
    p.fillPath(subText.translated(1, 1), shadow);
    p.fillPath(subText, QColor(0x93, 0xa1, 0xb2));
    p.restore();
}

// The lip is painted one unit outside r, so a neighbour needs at least that much room. For r of
// 100 x 20 the layers are 102 x 22 for the lip, 100 x 20 for the rim and 98 x 18 for the fill,
// with corner radii 5, 4 and 3 to keep the bands even.
void DrawInset(QPainter& p, const QRectF& r, const QColor& fill, bool flat) {
    p.save();
    const qreal radius = 4;
    // The lip around the recess: shaded above and left, lit below and right.
    QLinearGradient lip(r.topLeft(), r.bottomRight());
    lip.setColorAt(0, QColor(0x10, 0x14, 0x19, 150));
    lip.setColorAt(1, QColor(0x9c, 0xaa, 0xbb, 220));
    p.fillPath(Rounded(r.adjusted(-1, -1, 1, 1), radius + 1),
               flat ? QBrush(QColor(0x6b, 0x78, 0x88)) : QBrush(lip));
    p.fillPath(Rounded(r, radius), colours::kInsetRim);
    const QRectF inner = r.adjusted(1, 1, -1, -1);
    const QPainterPath innerPath = Rounded(inner, radius - 1);
    QLinearGradient g(inner.topLeft(), inner.bottomLeft());
    g.setColorAt(0, fill.darker(106));
    g.setColorAt(0.3, fill);
    g.setColorAt(1, fill.lighter(103));
    p.fillPath(innerPath, Shade(g, flat));
    // Shadow cast into the recess by its upper and left edges.
    p.setClipPath(innerPath);
    // The clip set above lasts until restore and cuts these straight strips to the rounded
    // corners.
    const QColor dark(0, 0, 0);
    p.fillRect(QRectF(inner.left(), inner.top(), inner.width(), 1), Alpha(dark, flat ? 70 : 80));
    p.fillRect(QRectF(inner.left(), inner.top(), 1, inner.height()), Alpha(dark, flat ? 70 : 60));
    // With gradients the top shadow fades over three rows (alpha 80, 34, 12) and the left one over
    // two columns; flat mode keeps a single line on each side.
    if (!flat) {
        p.fillRect(QRectF(inner.left(), inner.top() + 1, inner.width(), 1), Alpha(dark, 34));
        p.fillRect(QRectF(inner.left() + 1, inner.top(), 1, inner.height()), Alpha(dark, 22));
        p.fillRect(QRectF(inner.left(), inner.top() + 2, inner.width(), 1), Alpha(dark, 12));
    }
    p.restore();
}

// cellX holds the edges of three cells, hence four values; the array reference makes the compiler
// insist on that number. The inset saves and restores for itself, so the save below covers the
// rest.
void DrawFiguresPlate(QPainter& p, const QRectF& plate, qreal rowY, const qreal (&cellX)[4],
                      bool flat) {
    DrawInset(p, plate, colours::kInsetFill, flat);
    p.save();
    // Grooves: a dark line with a light one below or right, cut into the plate.
    const QColor groove(0x9a, 0xa4, 0xb0);
    const QColor lit(0xff, 0xff, 0xff);
    p.fillRect(QRectF(plate.left() + 5, rowY, plate.width() - 10, 1), groove);
    p.fillRect(QRectF(plate.left() + 5, rowY + 1, plate.width() - 10, 1), lit);
    // Just the two inner edges get a groove, as the outer ones are the plate's own sides. With
    // rowY 39 and the bottom at 66, a groove runs from 44 to 62.
    for (int i = 1; i < 3; ++i) {
        p.fillRect(QRectF(cellX[i], rowY + 5, 1, plate.bottom() - rowY - 9), groove);
        p.fillRect(QRectF(cellX[i] + 1, rowY + 5, 1, plate.bottom() - rowY - 9), lit);
    }
    // The symbols, in the middle of the cells' row.
    const QColor ink(0x4a, 0x56, 0x66);
    // The middle between the end of the row groove and the plate's inner bottom edge: (39 + 2 + 66
    // - 1) / 2 = 53.
    const qreal mid = (rowY + 2 + plate.bottom() - 1) / 2;
    p.setPen(Qt::NoPen);
    // Battery: an outline with its terminal, two thirds full.
    {
        const QRectF body(cellX[0] + 5, mid - 4.5, 11, 9);
        QPainterPath outline;
        outline.addRoundedRect(body, 1.5, 1.5);
        p.fillPath(Stroke(outline, 1.4), ink);
        // Starts 0.7 right of the body, half the outline's width, so the terminal touches the
        // stroke's outer edge.
        p.fillRect(QRectF(body.right() + 0.7, mid - 2, 1.6, 4), ink);
        p.fillRect(QRectF(body.left() + 2, body.top() + 2, 5, body.height() - 4), ink);
    }
    // Clock: a dial with two hands.
    {
        const QPointF c(cellX[1] + 11, mid);
        QPainterPath dial;
        dial.addEllipse(c, 5.5, 5.5);
        p.fillPath(Stroke(dial, 1.4), ink);
        QPainterPath hands;
        hands.moveTo(c + QPointF(0, -3.6));
        hands.lineTo(c);
        hands.lineTo(c + QPointF(2.8, 1.2));
        p.fillPath(Stroke(hands, 1.3), ink);
    }
    // Load: a gauge, its arc and a needle well past the middle.
    {
        // The centre lies 3 units below the middle because the half circle extends upwards from
        // it.
        const QPointF c(cellX[2] + 11, mid + 3);
        QPainterPath arc;
        // arcMoveTo places the path at the arc's left end; without it arcTo would first draw a
        // line from the origin. Qt counts angles anticlockwise, so the sweep of -180 goes over the
        // top to the right end.
        arc.arcMoveTo(QRectF(c - QPointF(6.5, 6.5), QSizeF(13, 13)), 180);
        arc.arcTo(QRectF(c - QPointF(6.5, 6.5), QSizeF(13, 13)), 180, -180);
        p.fillPath(Stroke(arc, 1.4), ink);
        QPainterPath needle;
        needle.moveTo(c);
        // The needle stands about 49 degrees above the right end, roughly 73 percent of the way
        // along the arc.
        needle.lineTo(c + QPointF(3.6, -4.2));
        p.fillPath(Stroke(needle, 1.4), ink);
        p.fillPath(Ellipse(c, 1.4), ink);
    }
    p.restore();
}

// The lip is dark at the upper left and bright at the lower right, the reverse of a raised part,
// so the well looks sunk. The bowl is 1.2 units smaller and leaves the lip visible as a ring.
void DrawWell(QPainter& p, QPointF centre, qreal radius, bool flat) {
    p.save();
    QLinearGradient lip(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    lip.setColorAt(0, QColor(0x14, 0x18, 0x1e));
    lip.setColorAt(1, QColor(0x8a, 0x98, 0xa9));
    p.fillPath(Ellipse(centre, radius), flat ? QBrush(QColor(0x52, 0x5e, 0x6c)) : QBrush(lip));
    QLinearGradient bowl(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    bowl.setColorAt(0, QColor(0x12, 0x16, 0x1b));
    bowl.setColorAt(1, QColor(0x33, 0x3c, 0x48));
    p.fillPath(Ellipse(centre, radius - 1.2), Shade(bowl, flat));
    p.restore();
}

// The lens colour counts just for a lit lamp; an unlit one takes kUnlit. Each layer is a smaller
// copy of the bezel's shape laid over the one before.
void DrawLamp(QPainter& p, const QRectF& bezel, const QColor& lens, bool lit, LampSymbol symbol,
              bool flat) {
    p.save();
    const bool pill = IsPill(bezel);
    const qreal s = std::min(bezel.width(), bezel.height());
    // The metal ring is 6.5 percent of the shorter side but at least 3 units: 60 gives 3.9, while
    // 40 would give 2.6 and is raised to 3.
    const qreal ring = std::max(3.0, s * 0.065);

    // Shadow of the raised bezel on the panel.
    p.fillPath(LampShape(bezel.translated(0.8, 1.2), pill), QColor(0, 0, 0, 110));
    QLinearGradient metal(bezel.topLeft(), bezel.bottomRight());
    metal.setColorAt(0, QColor(0xc4, 0xce, 0xda));
    metal.setColorAt(0.5, QColor(0x6a, 0x76, 0x84));
    metal.setColorAt(1, QColor(0x22, 0x28, 0x30));
    p.fillPath(LampShape(bezel, pill), QColor(0x10, 0x13, 0x17));
    p.fillPath(LampShape(bezel.adjusted(0.8, 0.8, -0.8, -0.8), pill),
               flat ? QBrush(QColor(0x80, 0x8c, 0x9a)) : QBrush(metal));
    const QRectF groove = bezel.adjusted(ring, ring, -ring, -ring);
    p.fillPath(LampShape(groove, pill), QColor(0x0b, 0x0d, 0x10));
    // The lens proper, which the symbol and the reflection are measured against. A 60-unit bezel
    // leaves 60 - 2 * (3.9 + 1) = 50.2 units.
    const QRectF L = groove.adjusted(1, 1, -1, -1);
    const QPainterPath lensShape = LampShape(L, pill);

    const QColor base = lit ? lens : colours::kUnlit;
    // The bright centre sits up and left of the middle, and the radius follows the longer side so
    // that the falloff covers a wide lens too.
    QRadialGradient glass(L.center() + QPointF(-0.2 * L.width(), -0.25 * L.height()),
                          0.95 * std::max(L.width(), L.height()));
    glass.setColorAt(0, lit ? base.lighter(150) : base.lighter(125));
    glass.setColorAt(0.4, base);
    glass.setColorAt(0.85, base.darker(150));
    glass.setColorAt(1, base.darker(190));
    p.fillPath(lensShape, flat ? QBrush(base) : QBrush(glass));
    if (flat) {
        // A darker lower rim keeps the lens round without a gradient.
        p.setClipPath(lensShape);
        // Subtracts a copy of the lens that is larger at the top, left and right but ends one unit
        // higher, so a thin crescent remains along the bottom.
        p.fillPath(lensShape.subtracted(LampShape(L.adjusted(-1, -2.5, 1.5, -1), pill)),
                   base.darker(145));
        p.setClipping(false);
    }

    // The symbol, engraved into the glass.
    const QPainterPath sym = LampSymbolPath(L, symbol);
    p.setClipPath(lensShape);
    // A pale copy shifted down and right goes beneath the dark symbol; its visible edge looks like
    // the lit far wall of an engraving. The clip keeps both copies, and the reflection after them,
    // inside the glass.
    p.fillPath(sym.translated(0.8, 1.0),
               lit ? QColor(255, 255, 255, flat ? 90 : 110) : QColor(255, 255, 255, 22));
    p.fillPath(sym, lit ? QColor(0x10, 0x16, 0x1c, 235) : QColor(0x14, 0x19, 0x1f, 130));

    // Reflection of the light on the glass.
    const QRectF spot(L.left() + 0.16 * L.width(), L.top() + 0.05 * L.height(),
                      (pill ? 0.68 : 0.56) * L.width(), 0.36 * L.height());
    QLinearGradient shine(spot.topLeft(), spot.bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, lit ? 190 : 80));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    QPainterPath spotPath;
    // Half the height as corner radius gives the reflection fully round ends in a wide lens.
    if (pill) {
        spotPath.addRoundedRect(spot, spot.height() / 2, spot.height() / 2);
    } else {
        spotPath.addEllipse(spot);
    }
    p.fillPath(spotPath, flat ? QBrush(QColor(255, 255, 255, lit ? 80 : 30)) : QBrush(shine));
    p.restore();
}

void DrawButton(QPainter& p, QPointF centre, qreal radius, ButtonSymbol symbol, bool pressed,
                bool flat) {
    p.save();
    p.fillPath(Ellipse(centre + QPointF(0.8, pressed ? 1.0 : 1.8), radius + 0.4),
               QColor(0, 0, 0, 130));
    QLinearGradient body(centre - QPointF(radius, radius), centre + QPointF(radius, radius));
    // A pressed button has darker metal; together with its shorter shadow, weaker gloss and
    // shifted symbol this makes the disc look pushed into the well.
    if (pressed) {
        body.setColorAt(0, QColor(0x5e, 0x80, 0xa4));
        body.setColorAt(0.5, QColor(0x30, 0x52, 0x76));
        body.setColorAt(1, QColor(0x16, 0x29, 0x3e));
    } else {
        body.setColorAt(0, QColor(0x93, 0xb7, 0xdb));
        body.setColorAt(0.5, QColor(0x46, 0x6d, 0x95));
        body.setColorAt(1, QColor(0x1e, 0x36, 0x51));
    }
    const QPainterPath disc = Ellipse(centre, radius);
    // A dark disc at full radius under a face one unit smaller leaves a thin dark rim.
    p.fillPath(disc, QColor(0x0e, 0x17, 0x21));
    p.fillPath(Ellipse(centre, radius - 1), Shade(body, flat));
    if (!flat) {
        // Light bouncing back from the lower edge.
        QRadialGradient bounce(centre + QPointF(0, radius * 0.9), radius * 0.9);
        bounce.setColorAt(0, QColor(0xa8, 0xd0, 0xff, pressed ? 30 : 60));
        bounce.setColorAt(1, QColor(0xa8, 0xd0, 0xff, 0));
        p.fillPath(Ellipse(centre, radius - 1), bounce);
    }
    // Gloss: high on the raised disc, lower and fainter when pressed.
    const QRectF gloss = pressed ? QRectF(centre.x() - 0.6 * radius, centre.y() - 0.6 * radius,
                                          1.2 * radius, 0.66 * radius)
                                 : QRectF(centre.x() - 0.74 * radius, centre.y() - 0.93 * radius,
                                          1.48 * radius, 0.86 * radius);
    QLinearGradient shine(gloss.topLeft(), gloss.bottomLeft());
    shine.setColorAt(0, QColor(255, 255, 255, pressed ? 90 : 175));
    shine.setColorAt(1, QColor(255, 255, 255, pressed ? 4 : 12));
    QPainterPath glossPath;
    glossPath.addEllipse(gloss);
    p.fillPath(glossPath, flat ? QBrush(QColor(255, 255, 255, pressed ? 40 : 70)) : QBrush(shine));
    // The symbol moves one unit right and down with the pressed disc while the disc itself stays
    // centred in its well.
    const QPointF symbolCentre = centre + (pressed ? QPointF(1, 1) : QPointF(0, 0));
    DrawButtonSymbol(p, symbolCentre, radius * 0.54, symbol);
    p.restore();
}

// Pixel widths come from the horizontal scale alone, so the painter is expected to be scaled
// evenly and not rotated. At scale 2 a device pixel is 0.5 units; at scale 1 or below the value is
// 1 and the finer bevel steps are skipped.
void DrawTitleButton(QPainter& p, const QRectF& r, bool close, bool down) {
    p.save();
    // One device pixel in the painter's units. At double size the rim and the
    // highlight are each two device pixels: their inner halves are drawn
    // half-way to the face, a finer bevel than one doubled line.
    const qreal px = 1.0 / std::max(1.0, p.deviceTransform().m11());
    const QColor rim(0x12, 0x16, 0x1b);
    const QColor fill = down ? QColor(0x3a, 0x44, 0x51) : QColor(0x52, 0x5e, 0x6d);
    const QColor light = down ? QColor(0x33, 0x3c, 0x48) : QColor(0x74, 0x81, 0x91);
    // Edges lie on whole device pixels, and without smoothing they stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(r, rim);
    if (px < 1) {
        // Lightens the inner half of the rim; the face painted next covers the rest and leaves
        // this as a ring of one device pixel.
        p.fillRect(r.adjusted(px, px, -px, -px), Mix(rim, fill, 0.45));
    }
    const QRectF face = r.adjusted(1, 1, -1, -1);
    p.fillRect(face, fill);
    p.fillRect(QRectF(face.left(), face.top(), face.width(), px), light);
    if (px < 1) {
        p.fillRect(QRectF(face.left(), face.top() + px, face.width(), 1 - px),
                   Mix(light, fill, 0.5));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor glyph(0xec, 0xf0, 0xf4);
    const QPointF c = r.center();
    if (close) {
        p.setPen(QPen(glyph, 1.7, Qt::SolidLine, Qt::FlatCap));
        // In the 16-unit button the centre is 8, so the cross runs from 4.4 to 11.6 both ways.
        p.drawLine(c + QPointF(-3.6, -3.6), c + QPointF(3.6, 3.6));
        p.drawLine(c + QPointF(3.6, -3.6), c + QPointF(-3.6, 3.6));
    } else if (px < 1) {
        // Fine enough for rounded ends.
        p.fillPath(Rounded(QRectF(c.x() - 4, c.y() + 2, 8, 2), px), glyph);
    } else {
        // At single size the bar covers x 4 to 12 and y 10 to 12, whole pixels that need no
        // smoothing; restore brings the hint back.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(QRectF(c.x() - 4, c.y() + 2, 8, 2), glyph);
    }
    p.restore();
}

}  // namespace art
