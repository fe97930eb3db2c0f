#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

// The status window's picture button: the whole face is one of four bitmaps,
// chosen by state (disabled, pressed, pointer over it, normal), under a
// pointing-hand cursor. The pressed face follows the pointer while the left
// button is held; releasing off the button clicks nothing; a double click is
// two clicks. The pointer-over face appears only once the pointer has moved
// on the button, so right after a click the normal face shows until it moves.
// Keyboard focus shows as a ring around the disc, once the keyboard has moved
// the focus in the window (as a style shows its focus frame).
class CHoverButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Face { Normal, Pressed, Hover, Disabled };

    explicit CHoverButton(QWidget* parent = nullptr);

    // Bitmap resource ids, in this order; an id without a bitmap leaves that
    // face empty. The pictures and the cursor are those drawn for the scale
    // of the button's screen, and follow the button to a screen of another
    // scale.
    void SetImages(int normal, int pressed, int hover, int disabled);
    // The same with the pictures themselves.
    void SetImagePixmaps(const QPixmap& normal, const QPixmap& pressed, const QPixmap& hover,
                         const QPixmap& disabled);

    // The face that the next paint draws.
    Face CurrentFace() const;
    // The picture of that face; null when the face is empty and filled with
    // the button colour instead.
    QPixmap CurrentImage() const;
    bool IsHovering() const { return m_hovering; }
    bool IsLeftButtonDown() const { return m_leftButtonDown; }
    // The focus ring is drawn: the button has the focus, and the keyboard
    // has moved it in this window.
    bool ShowsFocus() const;
    // Its colour: light and saturated, so that it stands out from the dark
    // panel and the disc's rim alike, and a colour every palette holds.
    static QColor FocusRingColour() { return QColor(255, 204, 0); }

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void LoadArtwork();

    bool m_hovering = false;
    bool m_leftButtonDown = false;
    int m_nArtScale = 1;
    // The ids given to SetImages, to load again at another scale; all 0 for
    // pictures given as such.
    int m_imageIds[4] = {0, 0, 0, 0};
    QPixmap m_normalImage;
    QPixmap m_pressedImage;
    QPixmap m_disabledImage;
    QPixmap m_hoverImage;
};
