/*
 * Steps the number in an edit by one, from two arrow buttons or the Up and Down keys. Both routes
 * meet in Step, which reads the start value with Pos and writes the result through SetPos; the
 * edit's text counts first, and m_pos stands in when that text is no number. An event filter on
 * the buddy catches the keys and passes on its enabled state. SetBuddy works from the edit's
 * geometry at the time of the call, so the edit must be laid out before.
 */
#include "dialogs/CUpDownCtrl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

CUpDownCtrl::CUpDownCtrl(QWidget* parent) : QWidget(parent) {
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setAccessibleName(QStringLiteral("Increase"));
    m_down->setAccessibleName(QStringLiteral("Decrease"));
    for (QToolButton* arrow : {m_up, m_down}) {
        // The buddy keeps the focus, as with the platform's arrows.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setAutoRepeat(true);
        arrow->setAutoRaise(false);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CUpDownCtrl::SetBuddy(QLineEdit* buddy) {
    if (m_buddy != nullptr) {
        m_buddy->removeEventFilter(this);
    }
    m_buddy = buddy;
    if (m_buddy == nullptr) {
        return;
    }
    m_buddy->installEventFilter(this);
    // At the buddy's right edge, inside its old width, as tall as the buddy.
    const QRect edit = m_buddy->geometry();
    // At most half the edit is taken: a control 18 wide on an edit 50 wide leaves 32 for the text,
    // on one 20 wide it gets 10.
    const int width = std::min(this->width() > 0 ? this->width() : 16, edit.width() / 2);
    m_buddy->resize(edit.width() - width, edit.height());
    setGeometry(edit.x() + edit.width() - width, edit.y(), width, edit.height());
    setEnabled(m_buddy->isEnabled());
    if (!m_buddy->accessibleName().isEmpty()) {
        setAccessibleName(m_buddy->accessibleName());
    }
}

void CUpDownCtrl::SetRange(int lower, int upper) {
    m_lower = std::min(lower, upper);
    m_upper = std::max(lower, upper);
    // The buddy's text is left alone here; an out-of-range number in it is replaced at the next
    // SetPos.
    m_pos = Clamp(m_pos);
}

int CUpDownCtrl::Clamp(int value) const {
    return std::clamp(value, m_lower, m_upper);
}

int CUpDownCtrl::Pos() const {
    if (m_buddy != nullptr) {
        bool ok = false;
        const qlonglong value = m_buddy->text().trimmed().toLongLong(&ok);
        if (ok) {
            // Clamped before narrowing, so 5000000000 gives the upper limit instead of a wrapped
            // int.
            return static_cast<int>(std::clamp<qlonglong>(value, m_lower, m_upper));
        }
    }
    return m_pos;
}

void CUpDownCtrl::SetPos(int pos) {
    m_pos = Clamp(pos);
    if (m_buddy != nullptr) {
        m_buddy->setText(QString::number(m_pos));
    }
}

void CUpDownCtrl::Step(int delta) {
    if (m_buddy != nullptr && !m_buddy->isEnabled()) {
        return;
    }
    // With range 0 to 120 and "200" typed, Pos gives 120, and a step down writes 119.
    SetPos(Pos() + delta);
}

bool CUpDownCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_buddy) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Step(key == Qt::Key_Up ? 1 : -1);
                // Consumed, so the edit does not handle the key as well.
                return true;
            }
        } else if (event->type() == QEvent::EnabledChange) {
            // The arrows and the edit read as one field: greyed together.
            setEnabled(m_buddy->isEnabled());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CUpDownCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int half = height() / 2;
    m_up->setGeometry(0, 0, width(), half);
    // The lower arrow takes the odd pixel: height 21 splits into 10 and 11.
    m_down->setGeometry(0, half, width(), height() - half);
}
