/*
 * Lays out and paints a vertical scroll bar from fixed sizes and colours, and passes other complex
 * controls to the base style. subControlRect holds the geometry: drawComplexControl takes its
 * button and handle rectangles from it, and ArrowScrollBar centres its triangles in the same
 * button rectangles, so they move together when the layout changes. Nothing is kept between calls;
 * each result comes from the option passed in. polish prepares the widget for the hover colour and
 * for the arrow colour that ArrowScrollBar reads.
 */
#include "controls/PanelScrollBarStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>

namespace {

constexpr int kBarWidth = 11;
constexpr int kButtonHeight = 11;
constexpr int kHandleInset = 2;
// Half the drawn handle's width, so its ends are full half circles: 11 less the border is 10, less
// two insets is 6.
constexpr int kHandleRadius = 3;
// The handle's shortest length, its inset included.
constexpr int kSliderMin = 12 + 2 * kHandleInset;

const QColor kGroove(0xe4, 0xe8, 0xed);
const QColor kBorder(0xb9, 0xc1, 0xca);
const QColor kButton(0xd5, 0xdb, 0xe2);
// Must stay after kBorder: objects here are initialised in order of definition, and this one
// copies it.
const QColor kButtonPressed = kBorder;
const QColor kHandle(0x8e, 0x9a, 0xa8);
const QColor kHandleHover(0x6f, 0x7c, 0x8b);
const QColor kArrow(0x56, 0x62, 0x6f);

// Null tells the caller to use the base style. The control is checked first because Qt's plain
// sliders carry the same option type.
const QStyleOptionSlider* VerticalBar(QStyle::ComplexControl control,
                                      const QStyleOptionComplex* option) {
    if (control != QStyle::CC_ScrollBar) {
        return nullptr;
    }
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    return bar != nullptr && bar->orientation == Qt::Vertical ? bar : nullptr;
}

}  // namespace

// A base of the application's own kind, owned by the proxy: the application
// style itself belongs to the application.
PanelScrollBarStyle::PanelScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

int PanelScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                     const QWidget* widget) const {
    switch (metric) {
        case PM_ScrollBarExtent:
            return kBarWidth + 1;  // the bar's own width is its size hint's
        case PM_ScrollBarSliderMin:
            return kSliderMin;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize PanelScrollBarStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                            const QSize& size, const QWidget* widget) const {
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (type == CT_ScrollBar && bar != nullptr && bar->orientation == Qt::Vertical) {
        // Room for both buttons, the shortest handle and 2 px of travel: 22 + 16 + 2 = 40 high.
        return {kBarWidth, 2 * kButtonHeight + kSliderMin + 2};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect PanelScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                          SubControl part, const QWidget* widget) const {
    const QStyleOptionSlider* bar = VerticalBar(control, option);
    if (bar == nullptr) {
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect& all = bar->rect;
    // Right of the left border, between the arrow buttons.
    const QRect groove(all.x() + 1, all.y() + kButtonHeight, all.width() - 1,
                       all.height() - 2 * kButtonHeight);
    // With no range the handle keeps this full length.
    int length = groove.height();
    const int range = bar->maximum - bar->minimum;
    if (range > 0) {
        // The page's share of the whole content, in 64 bits because the product can exceed an int.
        // In a bar 200 high the groove has 178 rows; page 10 and range 90 give 1780 / 100 = 17.
        length = static_cast<int>(static_cast<qint64>(bar->pageStep) * groove.height() /
                                  (static_cast<qint64>(range) + bar->pageStep));
        // A long list would shrink the handle to nothing: page 10 of 10,000 lines gives 0, raised
        // to 16. The inner min keeps the lower bound from passing the upper one in a very short
        // bar, which std::clamp does not allow.
        length = std::clamp(length, std::min(kSliderMin, groove.height()), groove.height());
    }
    // The handle travels only the groove rows it does not cover, so at the maximum it ends on the
    // groove's last row: 11 + 161 + 17 - 1 = 188. sliderPosition follows a drag even when the
    // value does not yet.
    const int top =
        groove.y() + sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                             groove.height() - length, bar->upsideDown);
    const QRect slider(groove.x(), top, groove.width(), length);
    switch (part) {
        case SC_ScrollBarSubLine:
            return {all.x(), all.y(), all.width(), kButtonHeight};
        case SC_ScrollBarAddLine:
            // bottom() is the last row inside the rectangle, hence the + 1: rows 189 to 199 of
            // 200.
            return {all.x(), all.bottom() - kButtonHeight + 1, all.width(), kButtonHeight};
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return slider;
        // Each page area reaches to the handle's edge row, which a click there
        // counts as the page area's.
        case SC_ScrollBarSubPage:
            return {groove.x(), groove.y(), groove.width(), slider.top() - groove.top() + 1};
        case SC_ScrollBarAddPage:
            return {groove.x(), slider.bottom(), groove.width(),
                    groove.bottom() - slider.bottom() + 1};
        default:
            return {};
    }
}

void PanelScrollBarStyle::drawComplexControl(ComplexControl control,
                                             const QStyleOptionComplex* option, QPainter* painter,
                                             const QWidget* widget) const {
    const QStyleOptionSlider* bar = VerticalBar(control, option);
    if (bar == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect& all = bar->rect;
    painter->save();
    const QRect track(all.x(), all.y() + kButtonHeight, all.width(),
                      all.height() - 2 * kButtonHeight);
    painter->fillRect(track, kGroove);
    painter->fillRect(QRect(track.x(), track.y(), 1, track.height()), kBorder);
    for (const SubControl part : {SC_ScrollBarSubLine, SC_ScrollBarAddLine}) {
        const QRect button = subControlRect(control, option, part, widget);
        // State_Sunken applies to the whole bar, so the active part decides which button darkens.
        const bool pressed = (bar->activeSubControls & part) && (bar->state & State_Sunken);
        painter->fillRect(button.adjusted(1, 0, 0, 0), pressed ? kButtonPressed : kButton);
        painter->fillRect(QRect(button.x(), button.y(), 1, button.height()), kBorder);
    }
    // The handle shows also when there is nothing to scroll, filling the
    // groove, and then does not darken under the mouse.
    const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget)
                             .adjusted(kHandleInset, kHandleInset, -kHandleInset, -kHandleInset);
    const bool hover = bar->maximum > bar->minimum &&
                       (bar->activeSubControls & SC_ScrollBarSlider) &&
                       (bar->state & State_MouseOver);
    // In a very short bar the insets leave nothing to draw.
    if (!handle.isEmpty()) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(handle), kHandleRadius, kHandleRadius);
        painter->fillPath(outline, hover ? kHandleHover : kHandle);
    }
    painter->restore();
}

void PanelScrollBarStyle::polish(QWidget* widget) {
    // The base goes first so that the settings below have the last word.
    QProxyStyle::polish(widget);
    // Hover is what darkens the handle; the text colour is the arrows'.
    widget->setAttribute(Qt::WA_Hover);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, kArrow);
    widget->setPalette(palette);
}
