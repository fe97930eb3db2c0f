#include "status/StatusLabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

namespace {
constexpr int kSmallestPixelSize = 9;
}

StatusLabel::StatusLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses fall through to the window, which then moves.
    setTextInteractionFlags(Qt::NoTextInteraction);
}

void StatusLabel::SetColourSource(ColourSource source) {
    m_colourSource = std::move(source);
    RefreshColour();
}

QColor StatusLabel::TextColour() const {
    return m_colourSource ? m_colourSource() : QColor(Qt::black);
}

void StatusLabel::RefreshColour() {
    const QColor colour = TextColour();
    QPalette pal = palette();
    if (pal.color(QPalette::WindowText) != colour) {
        pal.setColor(QPalette::WindowText, colour);
        pal.setColor(QPalette::Window, Qt::transparent);
        setPalette(pal);
        update();
    }
}

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(TextColour());
    // A text wider than its panel (a long host name in the narrow low-colour
    // panel) is drawn smaller rather than cut off.
    QFont face = font();
    const int width = contentsRect().width();
    while (face.pixelSize() > kSmallestPixelSize &&
           QFontMetrics(face).horizontalAdvance(text()) > width) {
        face.setPixelSize(face.pixelSize() - 1);
    }
    painter.setFont(face);
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}
