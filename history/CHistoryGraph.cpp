/*
 * Reduces a period of samples to columns about two pixels wide, paints them as four panes and
 * moves a column cursor over them. SetPeriod and resizeEvent run Reduce, which fills m_columns;
 * painting, pointer, keys and Readout then work from these columns and the two time bounds without
 * going back to the samples. m_cursor is an index into m_columns, so code that rebuilds the
 * columns must place it again. Pointer and key input goes through SetCursor, which repaints and
 * signals a change.
 */
#include "history/CHistoryGraph.h"

#include <QAccessible>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kLeft = 58;    // room for the scale's numbers
constexpr int kRight = 10;
constexpr int kStrip = 16;   // the strip of marks above the panes
constexpr int kBottom = 22;  // the time axis
constexpr int kPaneGap = 12;
// One column every this many pixels.
constexpr int kColumnWidth = 2;

QColor FigureColour(HistoryFigure f) {
    switch (f) {
        case HistoryFigure::Charge: return {0x1f, 0x8a, 0x3a};
        case HistoryFigure::Runtime: return {0x1f, 0x5f, 0xb4};
        case HistoryFigure::Load: return {0x8a, 0x3f, 0xa8};
        case HistoryFigure::InputVoltage: return {0xb4, 0x5a, 0x12};
    }
    return Qt::black;
}

// What a figure is drawn in: runtime in minutes, the rest as read.
double Shown(HistoryFigure f, double v) { return f == HistoryFigure::Runtime ? v / 60.0 : v; }

// Picks a round step that cuts the range into about four parts: the smallest of 1, 2, 2.5, 5 or 10
// times a power of ten that is not below a quarter of the range. A range of 50 gives 12.5, so 10
// is too small and the step is 20.
double NiceStep(double range) {
    const double raw = range / 4;
    const double mag = std::pow(10.0, std::floor(std::log10(std::max(raw, 1e-9))));
    for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * mag) {
            return m * mag;
        }
    }
    return 10 * mag;
}

struct Scale {
    double lo = 0;
    double hi = 100;
    double step = 25;
};

Scale ScaleFor(HistoryFigure f, const std::vector<GraphColumn>& columns) {
    // Starting the bounds the wrong way round lets lo > hi mean, after the loop, that no column
    // holds the figure.
    double lo = 1e300;
    double hi = -1e300;
    for (const GraphColumn& c : columns) {
        if (const auto& st = c.figures[static_cast<std::size_t>(f)]) {
            lo = std::min(lo, Shown(f, st->min));
            hi = std::max(hi, Shown(f, st->max));
        }
    }
    if (f == HistoryFigure::Charge) {
        return {0, 100, 25};
    }
    Scale s;
    if (lo > hi) {
        return f == HistoryFigure::InputVoltage ? Scale{200, 250, 10} : Scale{0, 100, 25};
    }
    // Load and runtime stand on zero, and a least top of 50 or 10 keeps small values from filling
    // the pane. A highest load of 42 gives hi 50, step 20 and an axis from 0 to 60.
    if (f == HistoryFigure::Load || f == HistoryFigure::Runtime) {
        lo = 0;
        hi = std::max(hi, f == HistoryFigure::Load ? 50.0 : 10.0);
    } else {
        // Voltage gets 5 of margin on either side instead of a zero base, so small swings stay
        // visible. Readings from 228 to 236 give 223 to 241, step 5, and an axis from 220 to 245.
        lo = std::max(0.0, lo - 5);
        hi = hi + 5;
    }
    s.step = NiceStep(hi - lo);
    s.lo = std::floor(lo / s.step) * s.step;
    s.hi = std::ceil(hi / s.step) * s.step;
    // The painting divides by hi - lo, so the two must differ.
    if (s.hi <= s.lo) {
        s.hi = s.lo + s.step;
    }
    return s;
}

QString Number(double v) {
    return std::abs(v - std::round(v)) < 1e-6 ? QString::number(static_cast<long long>(std::round(v)))
                                              : QString::number(v, 'f', 1);
}

}  // namespace

CHistoryGraph::CHistoryGraph(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("History graph"));
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QRect CHistoryGraph::PlotRect() const {
    return QRect(kLeft, kStrip, std::max(10, width() - kLeft - kRight),
                 std::max(40, height() - kStrip - kBottom));
}

void CHistoryGraph::SetPeriod(const HistoryPeriod* period, std::int64_t fromMs,
                              std::int64_t toMs) {
    m_period = period;
    m_fromMs = fromMs;
    // At least one millisecond long, since the time axis divides by the span and ReduceToColumns
    // returns nothing for an empty one.
    m_toMs = std::max(toMs, fromMs + 1);
    Reduce();
    // The newest column that holds a reading, so the readout says something.
    m_cursor.reset();
    for (std::size_t i = m_columns.size(); i-- > 0;) {
        if (m_columns[i].readings > 0) {
            m_cursor = i;
            break;
        }
    }
    update();
    emit cursorChanged();
}

// Leaves m_cursor alone, so a caller has to place it again before anything reads the columns
// through it. Without a period the columns are empty, which the drawing and input code take as
// nothing to show.
void CHistoryGraph::Reduce() {
    const std::size_t count = static_cast<std::size_t>(std::max(1, PlotRect().width() / kColumnWidth));
    m_columns = m_period != nullptr ? ReduceToColumns(*m_period, m_fromMs, m_toMs, count)
                                    : std::vector<GraphColumn>{};
}

void CHistoryGraph::resizeEvent(QResizeEvent* event) {
    // The cursor is carried over as a time, taken before Reduce replaces the columns, because an
    // index means another time at another width. Going from 366 to 566 columns, index 183 becomes
    // 283, the middle both times.
    const std::optional<std::int64_t> at =
        m_cursor && *m_cursor < m_columns.size() ? std::optional(m_columns[*m_cursor].startMs)
                                                 : std::nullopt;
    Reduce();
    m_cursor = at ? ColumnAt(*at) : std::nullopt;
    setAccessibleDescription(Readout());
    QWidget::resizeEvent(event);
    // Other columns now: what the cursor reads is told again.
    emit cursorChanged();
}

// The period is half-open: m_fromMs belongs to it, m_toMs does not. The binary search relies on
// the columns being in order of startMs, as ReduceToColumns builds them.
std::optional<std::size_t> CHistoryGraph::ColumnAt(std::int64_t timeMs) const {
    if (m_columns.empty() || timeMs < m_fromMs || timeMs >= m_toMs) {
        return std::nullopt;
    }
    // Finds the first column that starts after the time; the one before it holds the time. With
    // starts 0, 100 and 200, a time of 150 stops at index 2 and gives 1.
    const auto it = std::upper_bound(m_columns.begin(), m_columns.end(), timeMs,
                                     [](std::int64_t t, const GraphColumn& c) { return t < c.startMs; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - m_columns.begin()) - 1));
}

void CHistoryGraph::SetCursor(std::optional<std::size_t> column) {
    if (column && *column >= m_columns.size()) {
        column = m_columns.empty() ? std::nullopt : std::optional(m_columns.size() - 1);
    }
    if (column == m_cursor) {
        return;
    }
    m_cursor = column;
    // The description is set before the accessibility event goes out, so that a screen reader that
    // asks in response gets the new text.
    setAccessibleDescription(Readout());
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&ev);
    }
    update();
    emit cursorChanged();
}

QString CHistoryGraph::Readout() const {
    if (!m_cursor || *m_cursor >= m_columns.size()) {
        return {};
    }
    const GraphColumn& c = m_columns[*m_cursor];
    const bool seconds = TimesWithSeconds(m_toMs - m_fromMs);
    QString text = QString::fromStdString(FormatLocalTime(c.startMs, seconds));
    if (c.readings == 0) {
        return text + QStringLiteral(": no reading");
    }
    for (const HistoryFigure f : kShownFigures) {
        // The mean goes in as stored, not through Shown: FormatFigure takes runtime in seconds and
        // converts it itself.
        if (const auto& st = c.figures[static_cast<std::size_t>(f)]) {
            text += QStringLiteral(", ") + QString::fromStdString(FigureName(f)) +
                    QLatin1Char(' ') + QString::fromStdString(FormatFigure(f, st->mean));
        }
    }
    if (c.onBattery > 0) {
        text += QStringLiteral(", on battery");
    }
    if (c.disconnected > 0) {
        text += QStringLiteral(", not connected");
    }
    return text;
}

void CHistoryGraph::CursorAtX(int x) {
    const QRect plot = PlotRect();
    if (m_columns.empty()) {
        return;
    }
    // Multiplying before dividing keeps the fraction: 101 pixels into a plot of 292 with 146
    // columns gives 101 * 146 / 292 = 50. The clamp sends a press beside the plot to the first or
    // last column.
    const int i = (x - plot.left()) * static_cast<int>(m_columns.size()) / std::max(1, plot.width());
    SetCursor(static_cast<std::size_t>(std::clamp(i, 0, static_cast<int>(m_columns.size()) - 1)));
}

void CHistoryGraph::mouseMoveEvent(QMouseEvent* event) {
    if (PlotRect().adjusted(0, -kStrip, 0, 0).contains(event->position().toPoint())) {
        CursorAtX(event->position().toPoint().x());
    }
}

void CHistoryGraph::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    CursorAtX(event->position().toPoint().x());
}

void CHistoryGraph::keyPressEvent(QKeyEvent* event) {
    // Without columns, last would be -1 and the clamp below would have its bounds reversed.
    if (m_columns.empty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const long long last = static_cast<long long>(m_columns.size()) - 1;
    // Signed arithmetic, so a step left of column 0 goes negative and is clamped to 0 rather than
    // wrapping round. Without a cursor the keys start from the last column.
    long long at = m_cursor ? static_cast<long long>(*m_cursor) : last;
    const long long big = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) ? 10 : 1;
    const long long page = std::max<long long>(1, static_cast<long long>(m_columns.size()) / 10);
    switch (event->key()) {
        case Qt::Key_Left: at -= big; break;
        case Qt::Key_Right: at += big; break;
        case Qt::Key_PageUp: at -= page; break;
        case Qt::Key_PageDown: at += page; break;
        case Qt::Key_Home: at = 0; break;
        case Qt::Key_End: at = last; break;
        default: QWidget::keyPressEvent(event); return;
    }
    SetCursor(static_cast<std::size_t>(std::clamp(at, 0LL, last)));
}

// Paints from back to front: shading, panes, marks, cursor line, axis, focus frame. Later layers
// cover earlier ones, so moving a block changes what stays visible.
void CHistoryGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QRect plot = PlotRect();
    const int n = static_cast<int>(m_columns.size());
    const double colW = n > 0 ? static_cast<double>(plot.width()) / n : 1;
    auto colX = [&](int i) { return plot.left() + i * colW; };

    // Shading across all panes: on battery, not connected; each run of
    // columns one rectangle on whole pixels, so nothing stripes.
    const QColor battery(0xff, 0xb3, 0x2e, 90);
    auto runs = [&](auto test, auto draw) {
        for (int i = 0; i < n;) {
            if (!test(m_columns[static_cast<std::size_t>(i)])) {
                ++i;
                continue;
            }
            // j ends one past the run, so colX(j) is the left edge of the next column. With colW 2
            // and plot.left() 58, columns 10 to 12 cover x from 78 to 84. A run is at least two
            // pixels wide to remain visible.
            int j = i;
            while (j < n && test(m_columns[static_cast<std::size_t>(j)])) {
                ++j;
            }
            const int x0 = static_cast<int>(std::floor(colX(i)));
            const int x1 = std::max(x0 + 2, static_cast<int>(std::floor(colX(j))));
            draw(x0, x1);
            i = j;
        }
    };
    runs([](const GraphColumn& c) { return c.onBattery > 0; },
         [&](int x0, int x1) { p.fillRect(QRect(x0, plot.top(), x1 - x0, plot.height()), battery); });
    runs([](const GraphColumn& c) { return c.disconnected > 0; },
         [&](int x0, int x1) {
             p.fillRect(QRect(x0, plot.top(), x1 - x0, plot.height()),
                        QBrush(QColor(0x70, 0x70, 0x70, 140), Qt::BDiagPattern));
             p.fillRect(QRect(x0 - 1, 3, std::max(4, x1 - x0 + 2), kStrip - 7),
                        QColor(0x50, 0x50, 0x50));
         });

    const int panes = 4;
    const int paneH = (plot.height() - (panes - 1) * kPaneGap) / panes;
    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.85));
    p.setFont(small);
    const QFontMetrics fm(small);
    for (int k = 0; k < panes; ++k) {
        const HistoryFigure f = kShownFigures[k];
        const QRect pane(plot.left(), plot.top() + k * (paneH + kPaneGap), plot.width(), paneH);
        const Scale s = ScaleFor(f, m_columns);
        // Screen y grows downwards, so the value's share of the scale is taken off the bottom
        // edge; on a scale of 0 to 100, 25 lies a quarter of the way up.
        auto yOf = [&](double v) {
            return pane.bottom() - (std::clamp(v, s.lo, s.hi) - s.lo) / (s.hi - s.lo) * pane.height();
        };
        // Grid and scale.
        p.setPen(QColor(0xdd, 0xdd, 0xdd));
        // The small allowance keeps the top line when the added-up steps land a hair above hi.
        for (double v = s.lo; v <= s.hi + 1e-9; v += s.step) {
            p.drawLine(QPointF(pane.left(), yOf(v)), QPointF(pane.right(), yOf(v)));
        }
        p.setPen(palette().color(QPalette::Text));
        for (double v = s.lo; v <= s.hi + 1e-9; v += s.step * 2) {
            const QString label = Number(v);
            p.drawText(QRectF(0, yOf(v) - fm.height() / 2.0, kLeft - 6, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, label);
        }
        p.setPen(QColor(0x99, 0x99, 0x99));
        p.setBrush(Qt::NoBrush);
        p.drawRect(pane.adjusted(0, 0, -1, -1));
        // The range, then the mean.
        const QColor colour = FigureColour(f);
        QColor range = colour;
        range.setAlpha(60);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < n; ++i) {
            if (const auto& st = m_columns[static_cast<std::size_t>(i)].figures[static_cast<std::size_t>(f)]) {
                const double top = yOf(Shown(f, st->max));
                const double bottom = yOf(Shown(f, st->min));
                // At least one pixel high so a column with equal min and max still shows; the
                // extra half pixel closes seams between neighbours.
                p.fillRect(QRectF(colX(i), top, colW + 0.5, std::max(1.0, bottom - top)), range);
            }
        }
        QPainterPath line;
        bool open = false;
        // A column without readings is passed over and leaves the line open, so the next value
        // joins on: an hour in 146 columns is about 25 s each, and samples a minute apart leave
        // empty columns between them. A reading without the figure, or gapBefore, is what breaks
        // the line.
        for (int i = 0; i < n; ++i) {
            const GraphColumn& c = m_columns[static_cast<std::size_t>(i)];
            const auto& st = c.figures[static_cast<std::size_t>(f)];
            if (c.readings > 0 && !st) {
                open = false;  // a reading without the figure breaks the line
            }
            if (!st) {
                continue;
            }
            const QPointF pt(colX(i) + colW / 2, yOf(Shown(f, st->mean)));
            if (!open || c.gapBefore) {
                // A dot where a stretch begins, seen even if nothing follows.
                line.moveTo(pt);
                line.lineTo(pt + QPointF(0.01, 0));
            } else {
                line.lineTo(pt);
            }
            open = true;
        }
        p.setRenderHint(QPainter::Antialiasing, true);
        // The round cap turns the 0.01 pixel stub of a lone column into a visible dot.
        p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The pane's name over it.
        const QString title = QString::fromStdString(FigureName(f)) + QStringLiteral(" (") +
                              QString::fromStdString(FigureUnit(f)) + QLatin1Char(')');
        const QRect titleRect(pane.left() + 4, pane.top() + 2, fm.horizontalAdvance(title) + 8,
                              fm.height());
        QColor back = palette().color(QPalette::Base);
        back.setAlpha(200);
        p.fillRect(titleRect, back);
        p.setPen(colour.darker(120));
        p.drawText(titleRect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
        // The cursor's value on this figure.
        if (m_cursor && *m_cursor < m_columns.size()) {
            if (const auto& st = m_columns[*m_cursor].figures[static_cast<std::size_t>(f)]) {
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(QPen(colour.darker(140), 1.2));
                p.setBrush(palette().base());
                p.drawEllipse(QPointF(colX(static_cast<int>(*m_cursor)) + colW / 2,
                                      yOf(Shown(f, st->mean))),
                              3.5, 3.5);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
        }
    }

    // Marks: shutdowns in red, service starts dotted grey.
    for (int i = 0; i < n; ++i) {
        const GraphColumn& c = m_columns[static_cast<std::size_t>(i)];
        const double x = colX(i) + colW / 2;
        if (c.serviceStart) {
            p.setPen(QPen(QColor(0x88, 0x88, 0x88), 1, Qt::DotLine));
            p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        if (c.shutdown) {
            p.setPen(QPen(QColor(0xc0, 0x10, 0x10), 1.5, Qt::DashLine));
            p.drawLine(QPointF(x, 2), QPointF(x, plot.bottom()));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xc0, 0x10, 0x10));
            const QPointF tri[3] = {{x - 5, 1}, {x + 5, 1}, {x, 9}};
            p.drawPolygon(tri, 3);
        }
    }
    if (m_cursor && *m_cursor < m_columns.size()) {
        const double x = colX(static_cast<int>(*m_cursor)) + colW / 2;
        p.setPen(QPen(hasFocus() ? palette().color(QPalette::Highlight) : QColor(0x44, 0x44, 0x44),
                      1));
        p.drawLine(QPointF(x, plot.top() - 2), QPointF(x, plot.bottom() + 3));
    }
    DrawTimeAxis(p, plot);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Uses the painter's current font, so paintEvent must have set the small one before. SetPeriod and
// the defaults keep the span at 1 or more, which the division for x needs.
void CHistoryGraph::DrawTimeAxis(QPainter& p, const QRect& plot) {
    const std::int64_t span = m_toMs - m_fromMs;
    std::int64_t step = 0;
    QString format;
    constexpr std::int64_t kMin = 60'000;
    constexpr std::int64_t kHour = 60 * kMin;
    constexpr std::int64_t kDay = 24 * kHour;
    if (span <= 2 * kHour) {
        step = 10 * kMin;
        format = QStringLiteral("HH:mm");
    } else if (span <= 2 * kDay) {
        step = 3 * kHour;
        format = QStringLiteral("HH:mm");
    } else if (span <= 10 * kDay) {
        step = kDay;
        format = QStringLiteral("ddd d");
    } else {
        step = 5 * kDay;
        format = QStringLiteral("d MMM");
    }
    const QFontMetrics fm(p.font());
    // Ticks on local time: midnights for days, whole hours or ten minutes.
    QDateTime t = QDateTime::fromMSecsSinceEpoch(m_fromMs);
    if (step >= kDay) {
        t = QDateTime(t.date(), QTime(0, 0));
    } else {
        const int stepMin = static_cast<int>(step / kMin);
        const QTime tm = t.time();
        // Rounds down to a multiple of the step since midnight: 14:47 is minute 887, giving 14:40
        // for ten-minute steps and 12:00 for three-hour ones. The tick can fall before the period,
        // and the loop then skips it.
        const int minutes = (tm.hour() * 60 + tm.minute()) / stepMin * stepMin;
        t = QDateTime(t.date(), QTime(minutes / 60, minutes % 60));
    }
    p.setPen(palette().color(QPalette::Text));
    int lastRight = -1000;
    for (int guard = 0; guard < 200 && t.toMSecsSinceEpoch() <= m_toMs; ++guard) {
        const std::int64_t ms = t.toMSecsSinceEpoch();
        if (ms >= m_fromMs) {
            const double x = plot.left() + static_cast<double>(ms - m_fromMs) / span * plot.width();
            p.setPen(QColor(0x99, 0x99, 0x99));
            p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
            const QString label = t.toString(format);
            const int w = fm.horizontalAdvance(label);
            const int left = static_cast<int>(x) - w / 2;
            // A label that would come within 6 pixels of the last one or run past the right edge
            // is left out, but its tick stays. lastRight begins far to the left so the first label
            // passes.
            if (left > lastRight + 6 && left + w <= width()) {
                p.setPen(palette().color(QPalette::Text));
                p.drawText(QRect(left, plot.bottom() + 5, w, fm.height()), Qt::AlignCenter, label);
                lastRight = left + w;
            }
        }
        // addDays keeps to local midnight across a clock change, where a day has 23 or 25 hours;
        // adding 24 hours would drift off it.
        t = step >= kDay ? t.addDays(step / kDay) : t.addMSecs(step);
    }
}
