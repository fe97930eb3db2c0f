#include "controls/CScrollListBox.h"

#include <QApplication>
#include <algorithm>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QMetaObject>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "controls/PanelScrollBarStyle.h"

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

    // The current line of a focused list gets a dotted frame in the text's
    // colour, which every skin's light panel shows; the style's own focus
    // frame may draw nothing over a transparent list.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            QPen pen(option.palette.color(QPalette::Text));
            pen.setStyle(Qt::DotLine);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }
};

// A scroll bar that, once given the panel's style, draws its own up and down
// arrows in its text colour: that style only colours the arrow buttons.
class ArrowScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        if (qobject_cast<const PanelScrollBarStyle*>(style()) == nullptr) {
            return;  // the style's own arrows
        }
        QStyleOptionSlider option;
        initStyleOption(&option);
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::WindowText));
        for (const auto part : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
            const QRect button = style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
            if (button.width() < 5 || button.height() < 3) {
                continue;
            }
            // A triangle 7 wide and 4 high (smaller in a narrow button).
            const int half = std::min(3, (button.width() - 3) / 2);
            const int height = half + 1;
            const QPoint centre = button.center();
            const int top = centre.y() - height / 2;
            const bool up = part == QStyle::SC_ScrollBarSubLine;
            const int tipY = up ? top : top + height - 1;
            const int baseY = up ? top + height - 1 : top;
            painter.drawPolygon(
                QPolygon({QPoint(centre.x() - half, baseY), QPoint(centre.x() + half + 1, baseY),
                          QPoint(centre.x() + 1, tipY), QPoint(centre.x(), tipY)}));
        }
    }
};

}  // namespace

CScrollListBox::CScrollListBox(QWidget* parent) : QListWidget(parent) {
    setVerticalScrollBar(new ArrowScrollBar(Qt::Vertical, this));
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

QString CScrollListBox::DisplayedText(int row) const {
    return LineOption(row).text;
}

int CScrollListBox::TextWidth(int row) const {
    return EventLineDelegate::TextWidth(LineOption(row));
}

void CScrollListBox::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    if (!hadCurrent && count() > 0) {
        // The newest line, which the list shows at its bottom (the standard
        // handling would take the first); currentChanged shows it whole.
        setCurrentRow(count() - 1);
    }
    QListWidget::focusInEvent(event);
    if (hadCurrent) {
        ShowCurrentLineWhole();
    }
}

void CScrollListBox::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListWidget::currentChanged(current, previous);
    RepaintAll();
    if (hasFocus()) {
        ShowCurrentLineWhole();
    }
}

void CScrollListBox::ShowCurrentLineWhole() {
    const int row = currentRow();
    if (row < 0 || row >= count()) {
        return;
    }
    const QString whole = item(row)->text();
    if (DisplayedText(row) == whole) {
        QToolTip::hideText();
        return;
    }
    scrollToItem(item(row));
    const QRect line = visualItemRect(item(row));
    // Just below the line, so that the line itself stays in view.
    QToolTip::showText(viewport()->mapToGlobal(line.bottomLeft()), whole, viewport(), line);
}
