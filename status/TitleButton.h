#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A title-bar button of the status window drawn from two pictures: "up" at
// rest, "down" while pressed. It takes the size of its "up" picture; without
// pictures it keeps the size it was given and draws its text.
class TitleButton : public QAbstractButton {
    Q_OBJECT
public:
    TitleButton(const QString& text, QWidget* parent);

    void SetPictures(const QPixmap& up, const QPixmap& down);
    const QPixmap& UpPicture() const { return m_up; }
    const QPixmap& DownPicture() const { return m_down; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_up;
    QPixmap m_down;
};
