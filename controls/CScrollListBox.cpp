#include "controls/CScrollListBox.h"

#include <QMetaObject>
#include <QScrollBar>

CScrollListBox::CScrollListBox(QWidget* parent) : QListWidget(parent) {
    // Transparent: the parent paints the skin behind the lines.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Every line is one text line of the same font: lets the list lay out
    // 100,000 lines without measuring each.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Any scroll, by arrows, page area, thumb, wheel or keys, and also one
    // that cannot move because the list is already at its end, repaints
    // everything rather than shifting pixels over the skin.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &CScrollListBox::RepaintAll);
    connect(bar, &QScrollBar::actionTriggered, this, &CScrollListBox::RepaintAll);
}

void CScrollListBox::AppendLine(const QString& line) {
    addItem(line);
    // A scroll now would lay out every line at each append; one posted
    // request serves all lines appended before it runs.
    if (m_scrollPending) {
        return;
    }
    m_scrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollPending = false;
            ScrollToBottom();
        },
        Qt::QueuedConnection);
}

void CScrollListBox::ScrollToBottom() {
    scrollToBottom();
    RepaintAll();
}

void CScrollListBox::RepaintAll() {
    viewport()->update();
}
