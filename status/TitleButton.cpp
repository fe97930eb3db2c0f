/*
 * Paints a button from its stored pictures and leaves presses, keys and clicks to QAbstractButton.
 * SetPictures stores both and fixes the widget's size, which sizeHint reports to layouts;
 * paintEvent chooses between them by the pressed state.
 */
#include "status/TitleButton.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

TitleButton::TitleButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
}

void TitleButton::SetPictures(const QPixmap& up, const QPixmap& down) {
    m_up = up;
    m_down = down;
    if (!m_up.isNull()) {
        resize(m_up.deviceIndependentSize().toSize());
    }
    update();
}

QSize TitleButton::sizeHint() const {
    return m_up.isNull() ? size() : m_up.deviceIndependentSize().toSize();
}

void TitleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without a "down" picture, a press keeps showing "up"; the text appears only if the chosen
    // picture is null.
    const QPixmap& picture = (isDown() && !m_down.isNull()) ? m_down : m_up;
    if (!picture.isNull()) {
        painter.drawPixmap(0, 0, picture);
    } else {
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
