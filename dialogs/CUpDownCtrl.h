#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Up and down arrows beside an edit (the buddy): each step moves the number
// in the buddy by one within the range and writes it back as a plain integer
// (no thousands separators). The Up and Down keys in the buddy step too. It
// sits at the buddy's right edge; the buddy is narrowed to make room.
class CUpDownCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CUpDownCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return m_buddy; }
    void SetRange(int lower, int upper);
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // The buddy's number, or the last position when the buddy holds none;
    // always within the range.
    int Pos() const;
    void SetPos(int pos);
    // Moves the position by delta steps, clamped to the range.
    void Step(int delta);

    QToolButton* UpArrow() const { return m_up; }
    QToolButton* DownArrow() const { return m_down; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int Clamp(int value) const;

    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
};
