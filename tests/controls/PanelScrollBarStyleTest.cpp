/*
 * Holds PanelScrollBarStyle against a style sheet that serves as the reference. Two scroll bars,
 * one drawn by each, go through the same heights, scroll states and touches and must agree in size
 * hint, text colour, part rectangles, hit areas and pixels. Apply puts a bar into a touched state,
 * the comparisons run while it lasts, and Release undoes it on both bars so that the next round
 * starts clean.
 */
#include "controls/PanelScrollBarStyle.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <array>
#include <tuple>

namespace {

// The event panel's scroll bar as it was styled before the style existed: the
// look and the hit areas the style must give, pixel for pixel.
const char* const kPanelSheet =
    "QScrollBar:vertical { background: #e4e8ed; width: 11px; margin: 11px 0 11px 0;"
    " border-left: 1px solid #b9c1ca; color: #56626f; }"
    "QScrollBar::handle:vertical { background: #8e9aa8; min-height: 12px;"
    " border-radius: 3px; margin: 2px 2px 2px 2px; }"
    "QScrollBar::handle:vertical:hover { background: #6f7c8b; }"
    "QScrollBar::sub-line:vertical, QScrollBar::add-line:vertical { height: 11px;"
    " background: #d5dbe2; border-left: 1px solid #b9c1ca; subcontrol-origin: margin; }"
    "QScrollBar::sub-line:vertical { subcontrol-position: top; }"
    "QScrollBar::add-line:vertical { subcontrol-position: bottom; }"
    "QScrollBar::sub-line:vertical:pressed, QScrollBar::add-line:vertical:pressed {"
    " background: #b9c1ca; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }";

// initStyleOption is protected in QScrollBar, so it takes a subclass to ask the style about the
// bar's current state.
class Bar : public QScrollBar {
public:
    Bar() : QScrollBar(Qt::Vertical) { setAttribute(Qt::WA_Hover); }
    // Built anew for each query, since an option is a snapshot of range, value, size and pressed
    // part.
    QStyleOptionSlider Option() const {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return option;
    }
    QRect Part(QStyle::SubControl part) const {
        const QStyleOptionSlider option = Option();
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, part, this);
    }
    QStyle::SubControl HitAt(QPoint at) const {
        const QStyleOptionSlider option = Option();
        return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, at, this);
    }
};

// A failure trace prints these as numbers, 0 to 3 in this order.
enum class Touch { None, HandleHovered, UpPressed, DownPressed };

void Apply(Bar& bar, Touch touch) {
    if (touch == Touch::HandleHovered) {
        const QPointF at = QRectF(bar.Part(QStyle::SC_ScrollBarSlider)).center();
        // The style option takes its mouse-over state from this attribute. No real pointer is
        // involved, so it is set by hand; the hover event then tells the bar which part is under
        // the point.
        bar.setAttribute(Qt::WA_UnderMouse);
        QHoverEvent hover(QEvent::HoverMove, at, bar.mapToGlobal(at), QPointF(-1, -1));
        QApplication::sendEvent(&bar, &hover);
    } else if (touch != Touch::None) {
        // The buttons are 11 pixels high at either end. At height 40 the lower one covers rows 29
        // to 39, so y = 37 hits it, as y = 3 hits the upper one.
        const QPointF at(5, touch == Touch::UpPressed ? 3 : bar.height() - 3);
        QMouseEvent press(QEvent::MouseButtonPress, at, bar.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &press);
    }
}

// Also called after Touch::None, where it changes nothing. Pressing an arrow scrolls the bar by a
// step, so the value has to be put back; the release also stops the arrow's repeat.
void Release(Bar& bar, int value) {
    const QPointF at(5, 3);
    QMouseEvent release(QEvent::MouseButtonRelease, at, bar.mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &release);
    QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(-1, -1));
    QApplication::sendEvent(&bar, &leave);
    bar.setAttribute(Qt::WA_UnderMouse, false);
    bar.setValue(value);
}

}  // namespace

// Sizes, scroll states (nothing to scroll, top, middle, end, a long list, a
// page longer than the list) and touches: the same size hint, the same parts,
// the same part under every pixel and the same pixels as the style sheet.
TEST(PanelScrollBarStyleTest, DrawsAndHitsAsThePanelStyleSheetDid) {
    Bar sheet;
    sheet.setStyleSheet(QString::fromLatin1(kPanelSheet));
    Bar styled;
    PanelScrollBarStyle style;
    styled.setStyle(&style);
    // Style sheet and style take full effect at polishing, which normally comes with the first
    // show. These bars are never shown, so it is forced before anything is measured.
    sheet.ensurePolished();
    styled.ensurePolished();
    EXPECT_EQ(styled.sizeHint(), sheet.sizeHint());
    EXPECT_EQ(styled.palette().color(QPalette::WindowText),
              sheet.palette().color(QPalette::WindowText));

    const std::array kParts = {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                               QStyle::SC_ScrollBarGroove,  QStyle::SC_ScrollBarSlider,
                               QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage};
    // Each entry is maximum, page step, value. In the long list the minimum handle length decides:
    // at height 40 the groove is 40 - 2 x 11 = 18 pixels, and 5 / 1005 of that is less than one.
    const std::array kScrolls = {std::tuple{0, 10, 0},     std::tuple{100, 10, 0},
                                 std::tuple{100, 10, 50},  std::tuple{100, 10, 100},
                                 std::tuple{1000, 5, 500}, std::tuple{20, 30, 7}};
    for (const int height : {40, 101, 150, 233}) {
        for (const auto& [maximum, page, value] : kScrolls) {
            for (const Touch touch :
                 {Touch::None, Touch::HandleHovered, Touch::UpPressed, Touch::DownPressed}) {
                SCOPED_TRACE(testing::Message()
                             << "height " << height << " maximum " << maximum << " page " << page
                             << " value " << value << " touch " << static_cast<int>(touch));
                for (Bar* bar : {&sheet, &styled}) {
                    // Order matters: setValue clamps to the range, and Apply finds the handle from
                    // the final range, value and size.
                    bar->setRange(0, maximum);
                    bar->setPageStep(page);
                    bar->setValue(value);
                    // Both bars take the sheet's width, so a differing size hint fails its own
                    // check and does not upset all the others.
                    bar->resize(sheet.sizeHint().width(), height);
                    Apply(*bar, touch);
                }
                for (const QStyle::SubControl part : kParts) {
                    EXPECT_EQ(styled.Part(part), sheet.Part(part)) << "part " << part;
                }
                // Counted rather than expected pixel by pixel, so a wrong layout gives one failure
                // and not thousands.
                int misses = 0;
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < styled.width(); ++x) {
                        misses += styled.HitAt({x, y}) != sheet.HitAt({x, y}) ? 1 : 0;
                    }
                }
                EXPECT_EQ(misses, 0);
                // Images in different formats compare unequal, so both are brought to one format
                // without alpha.
                const QImage want = sheet.grab().toImage().convertToFormat(QImage::Format_RGB32);
                const QImage got = styled.grab().toImage().convertToFormat(QImage::Format_RGB32);
                EXPECT_EQ(got, want);
                Release(sheet, value);
                Release(styled, value);
            }
        }
    }
}
