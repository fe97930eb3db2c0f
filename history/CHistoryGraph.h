#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "history/HistoryGraphData.h"

// The History window's graph: charge, runtime, load and input voltage in four
// panes over one time axis, drawn with QPainter. Columns on battery are
// shaded amber, columns without a connection hatched grey with a dark mark
// in the strip above the panes, shutdowns drawn as red lines and service
// starts as grey dotted ones. Each column shows the mean as a line and the
// range from min to max behind it; a gap in the readings breaks the line.
//
// The cursor (a column) follows the pointer and the keyboard (Left/Right one
// column, with Shift or Ctrl ten, Page Up/Down a tenth of the period,
// Home/End); what it reads is told through cursorChanged and the widget's
// accessible description.
class CHistoryGraph : public QWidget {
    Q_OBJECT
public:
    explicit CHistoryGraph(QWidget* parent = nullptr);

    // The period to draw; the graph keeps a pointer to it until the next
    // call, so it must live as long.
    void SetPeriod(const HistoryPeriod* period, std::int64_t fromMs, std::int64_t toMs);
    const std::vector<GraphColumn>& Columns() const { return m_columns; }
    std::optional<std::size_t> Cursor() const { return m_cursor; }
    void SetCursor(std::optional<std::size_t> column);
    // The column that holds a time.
    std::optional<std::size_t> ColumnAt(std::int64_t timeMs) const;
    // What the cursor reads: the time, then each figure ("Charge 87 %"), and
    // "on battery" / "not connected" where so.
    QString Readout() const;
    // Where the panes and the columns are, in widget pixels.
    QRect PlotRect() const;

    QSize sizeHint() const override { return {760, 460}; }
    QSize minimumSizeHint() const override { return {360, 260}; }

signals:
    void cursorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Reduce();
    void CursorAtX(int x);
    void DrawTimeAxis(class QPainter& p, const QRect& plot);

    const HistoryPeriod* m_period = nullptr;
    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 1;
    std::vector<GraphColumn> m_columns;
    std::optional<std::size_t> m_cursor;
};
