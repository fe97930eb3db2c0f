#include "controls/CScrollListBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMetaObject>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

QString ElideEventLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) {
        return line;
    }
    const int dateEnd = line.indexOf(QLatin1Char(' '));
    const int timeEnd = dateEnd < 0 ? -1 : line.indexOf(QLatin1Char(' '), dateEnd + 1);
    const int lastBlank = line.lastIndexOf(QLatin1Char(' '));
    if (timeEnd > 0 && lastBlank > timeEnd) {
        const QString head = line.left(timeEnd + 1);
        const QString tail = line.mid(lastBlank);
        const QString middle = line.mid(timeEnd + 1, lastBlank - timeEnd - 1);
        const int room =
            width - metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail);
        const QString shortened = metrics.elidedText(middle, Qt::ElideRight, room);
        if (!shortened.isEmpty()) {
            return head + shortened + tail;
        }
    }
    return metrics.elidedText(line, Qt::ElideMiddle, width);
}

namespace {

// Draws each line shortened by ElideEventLine to the width its text has.
class EventLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width the style gives the text of an item laid out in option.
    static int TextWidth(const QStyleOptionViewItem& option) {
        const QWidget* widget = option.widget;
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
        // The style draws the text inside this margin on either side.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return textRect.width() - 2 * margin;
    }

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = ElideEventLine(option->text, option->fontMetrics, TextWidth(*option));
    }
};

}  // namespace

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
    // The delegate shortens a long line itself; the style is not to cut it
    // again.
    setItemDelegate(new EventLineDelegate(this));
    setTextElideMode(Qt::ElideNone);

    // Any scroll, by arrows, page area, thumb, wheel or keys, and also one
    // that cannot move because the list is already at its end, repaints
    // everything rather than shifting pixels over the skin.
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &CScrollListBox::RepaintAll);
    connect(bar, &QScrollBar::actionTriggered, this, &CScrollListBox::RepaintAll);
}

void CScrollListBox::AppendLine(const QString& line) {
    addItem(line);
    if (count() > MAX_LINES) {
        model()->removeRows(0, count() - MAX_LINES);
    }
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

QStyleOptionViewItem CScrollListBox::LineOption(int row) const {
    const QModelIndex index = model()->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    static_cast<const EventLineDelegate*>(itemDelegate())->initStyleOption(&option, index);
    return option;
}

QString CScrollListBox::DisplayedText(int row) const { return LineOption(row).text; }

int CScrollListBox::TextWidth(int row) const { return EventLineDelegate::TextWidth(LineOption(row)); }
