#pragma once

#include <QProxyStyle>

// The slim vertical scroll bar of the status window's event panel, in the
// panel's colours: an 11 px bar with a 1 px left border, an 11 px arrow
// button at each end and a rounded handle inset by 2 px that darkens under
// the mouse; a pressed arrow button darkens too. The arrows themselves are
// drawn by the list's own scroll bar, in the text colour this style gives it. Drawn here rather
// than by a style sheet, which costs the window memory and time at start. Anything but a vertical
// scroll bar is left to the application's style.
class PanelScrollBarStyle : public QProxyStyle {
    Q_OBJECT

public:
    PanelScrollBarStyle();

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};
