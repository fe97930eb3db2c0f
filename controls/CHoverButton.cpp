#include "controls/CHoverButton.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "res/Bitmaps.h"

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    // The face covers the whole button: nothing is erased before it is drawn.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    // Moves without a held button are needed to see the pointer arrive.
    setMouseTracking(true);
    m_nArtScale = ArtworkScale(devicePixelRatioF());
    setCursor(HandCursor(m_nArtScale));
}

void CHoverButton::SetImages(int normal, int pressed, int hover, int disabled) {
    const int scale = m_nArtScale;
    SetImagePixmaps(LoadBitmap(normal, scale), LoadBitmap(pressed, scale), LoadBitmap(hover, scale),
                    LoadBitmap(disabled, scale));
    m_imageIds[0] = normal;
    m_imageIds[1] = pressed;
    m_imageIds[2] = hover;
    m_imageIds[3] = disabled;
}

void CHoverButton::LoadArtwork() {
    const int scale = ArtworkScale(devicePixelRatioF());
    if (scale == m_nArtScale) {
        return;
    }
    m_nArtScale = scale;
    setCursor(HandCursor(scale));
    if (m_imageIds[0] != 0 || m_imageIds[1] != 0 || m_imageIds[2] != 0 || m_imageIds[3] != 0) {
        SetImages(m_imageIds[0], m_imageIds[1], m_imageIds[2], m_imageIds[3]);
    }
}

void CHoverButton::SetImagePixmaps(const QPixmap& normal, const QPixmap& pressed,
                                   const QPixmap& hover, const QPixmap& disabled) {
    m_imageIds[0] = m_imageIds[1] = m_imageIds[2] = m_imageIds[3] = 0;
    m_normalImage = normal;
    m_pressedImage = pressed;
    m_hoverImage = hover;
    m_disabledImage = disabled;
    updateGeometry();
    update();
}

CHoverButton::Face CHoverButton::CurrentFace() const {
    if (!isEnabled()) {
        return Face::Disabled;
    }
    if (isDown()) {
        return Face::Pressed;
    }
    // Without a hover picture the normal one stays.
    if (m_hovering && !m_hoverImage.isNull()) {
        return Face::Hover;
    }
    return Face::Normal;
}

bool CHoverButton::ShowsFocus() const {
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

QPixmap CHoverButton::CurrentImage() const {
    switch (CurrentFace()) {
        case Face::Disabled:
            return m_disabledImage;
        case Face::Pressed:
            return m_pressedImage;
        case Face::Hover:
            return m_hoverImage;
        case Face::Normal:
            break;
    }
    return m_normalImage;
}

bool CHoverButton::event(QEvent* event) {
    const bool handled = QAbstractButton::event(event);
    // The screen is known for sure once shown; it may change later.
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal) {
        LoadArtwork();
    }
    if (event->type() == QEvent::Polish) {
        // Styles clear this when they polish a button; the face still covers
        // every pixel, so nothing is to be erased under it.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    return handled;
}

QSize CHoverButton::sizeHint() const {
    if (!m_normalImage.isNull()) {
        return m_normalImage.deviceIndependentSize().toSize();
    }
    return {60, 60};
}

void CHoverButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const QPixmap image = CurrentImage();
    if (image.isNull()) {
        painter.fillRect(area, palette().color(QPalette::Button));
    } else {
        // Unscaled from the top-left, cut to the button. What a smaller
        // picture leaves uncovered gets the button colour, never stale pixels.
        const QRect covered(QPoint(0, 0), image.deviceIndependentSize().toSize());
        const QRegion uncovered = QRegion(area).subtracted(covered);
        for (const QRect& r : uncovered) {
            painter.fillRect(r, palette().color(QPalette::Button));
        }
        painter.drawPixmap(QPoint(0, 0), image,
                           QRect(QPoint(0, 0), area.size() * image.devicePixelRatio()));
    }

    if (ShowsFocus()) {
        // A ring over the disc's outer rim, inside the button's square.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(FocusRingColour(), 2.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5));
        painter.restore();
    }

    const QString caption = text();
    if (caption.isEmpty()) {
        return;
    }
    painter.setClipRect(area);
    if (!isEnabled()) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.translated(1, 1), Qt::AlignCenter, caption);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::ButtonText));
    } else {
        painter.setPen(palette().color(QPalette::ButtonText));
    }
    painter.drawText(area, Qt::AlignCenter, caption);
}

void CHoverButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The pressed face replaces the hover face; it comes back only after
        // the pointer moves again once the button is up.
        m_hovering = false;
        m_leftButtonDown = true;
    }
    QAbstractButton::mousePressEvent(event);
}

void CHoverButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftButtonDown = false;
    }
    // Clicks only with the pointer still over the button.
    QAbstractButton::mouseReleaseEvent(event);
}

void CHoverButton::mouseMoveEvent(QMouseEvent* event) {
    if (m_leftButtonDown) {
        // The standard handling keeps the pressed face in step with the pointer.
        QAbstractButton::mouseMoveEvent(event);
        return;
    }
    if (!m_hovering && rect().contains(event->position().toPoint())) {
        m_hovering = true;
        update();
    }
    if (event->buttons() & Qt::LeftButton) {
        // A press that this button gave up (focus lost while held) must not
        // come back when the pointer returns.
        event->accept();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CHoverButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click is a press like any other, so two
    // fast clicks are two clicks.
    mousePressEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    if (m_hovering) {
        m_hovering = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CHoverButton::focusOutEvent(QFocusEvent* event) {
    // Focus taken while held (a message box, another window): the press ends
    // here and its release clicks nothing.
    if (m_leftButtonDown) {
        m_leftButtonDown = false;
        if (QWidget::mouseGrabber() == this) {
            releaseMouse();
        }
        setDown(false);
    }
    QAbstractButton::focusOutEvent(event);
}
