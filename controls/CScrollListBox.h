#pragma once

#include <QListWidget>
#include <QStyleOptionViewItem>

class QFontMetrics;

// An event line ("date time text") that is wider than width pixels, shortened
// in its middle so that its date, its time and its last word (the state, the
// event) stay whole: "06/3/7 14:05:09 192.168.10… disconnected". A line
// without such parts, or too narrow a width, is shortened in its very middle.
// A line that fits is returned as it is.
QString ElideEventLine(const QString& line, const QFontMetrics& metrics, int width);

// The status window's list of event lines. It has no background of its own:
// the window's skin shows through, and every vertical scroll repaints the
// whole list so the lines move while the skin behind them stays in place.
// Lines are not selectable. A line too wide for the list is shortened in the
// middle (ElideEventLine). The list keeps the newest MAX_LINES lines.
// With the keyboard focus, the arrow keys move a current line (the last one
// when the focus arrives), and a shortened current line is shown whole in a
// tip beside it, as the pointer shows it over a line.
class CScrollListBox : public QListWidget {
    Q_OBJECT

public:
    static constexpr int MAX_LINES = 10000;

    explicit CScrollListBox(QWidget* parent = nullptr);

    // Appends a line after the last one, and asks for a scroll to the bottom
    // that runs when control returns to the event loop: the lines appended
    // in one go (one drain of notices) cost one layout and one scroll, so
    // appending stays cheap however long the list grows.
    void AppendLine(const QString& line);
    // Scrolls to the last line now and repaints the whole list, also when it
    // is already there.
    void ScrollToBottom();
    // The text that the list shows of a line now, as shortened to its place.
    QString DisplayedText(int row) const;
    // The width the text of a line has in the list.
    int TextWidth(int row) const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void RepaintAll();
    // The tip with the whole current line, when the list has the focus and
    // the line is shortened.
    void ShowCurrentLineWhole();
    // A line's item as the list lays it out and draws it now.
    QStyleOptionViewItem LineOption(int row) const;

    bool m_scrollPending = false;
};
