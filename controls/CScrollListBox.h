#pragma once

#include <QListWidget>

// The status window's list of event lines. It has no background of its own:
// the window's skin shows through, and every vertical scroll repaints the
// whole list so the lines move while the skin behind them stays in place.
// Lines are not selectable.
class CScrollListBox : public QListWidget {
    Q_OBJECT

public:
    explicit CScrollListBox(QWidget* parent = nullptr);

    // Appends a line after the last one, and asks for a scroll to the bottom
    // that runs when control returns to the event loop: the lines appended
    // in one go (one drain of notices) cost one layout and one scroll, so
    // appending stays cheap however long the list grows.
    void AppendLine(const QString& line);
    // Scrolls to the last line now and repaints the whole list, also when it
    // is already there.
    void ScrollToBottom();

private:
    void RepaintAll();

    bool m_scrollPending = false;
};
