/*
 * Drives a CHoverButton in a shown, active window with mouse, keyboard and focus events, and
 * checks which of its four images it paints. The fixture gives each face a solid colour of its
 * own, so a single pixel read from a grab tells which image was painted, next to what
 * CurrentFace() reports. Hover and Leave send events without a held button straight to the widget,
 * while the QTest calls keep the held button from press to release, so a move between them is a
 * drag. Clicks are counted by a spy on the clicked signal.
 */
#include "controls/CHoverButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

#include "res/Bitmaps.h"

namespace {

constexpr int kSize = 60;
const QPoint kInside(30, 30);
// In the button's own coordinates: with the button at (10, 10) this is (-10, -10) in the window,
// so it misses the window as well.
const QPoint kOutside(-20, -20);

QPixmap Solid(const QColor& colour, int size = kSize) {
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    return pixmap;
}

// A window holding the button and a line edit that can take the focus.
class HoverButtonTest : public ::testing::Test {
protected:
    // Fails unless the window becomes active, since a widget has the keyboard focus only in the
    // active window. The test body is then skipped, but TearDown still runs, which is why the
    // button is made before that check.
    void SetUp() override {
        m_window = std::make_unique<QWidget>();
        m_window->resize(200, 120);
        m_button = new CHoverButton(m_window.get());
        m_button->setGeometry(10, 10, kSize, kSize);
        // The order is normal, pressed, hover, disabled: red, green, blue and gray stand for these
        // faces in the tests.
        m_button->SetImagePixmaps(Solid(Qt::red), Solid(Qt::green), Solid(Qt::blue),
                                  Solid(Qt::gray));
        m_edit = new QLineEdit(m_window.get());
        m_edit->setGeometry(100, 10, 80, 24);
        m_window->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_clicks = std::make_unique<QSignalSpy>(m_button, &QAbstractButton::clicked);
    }

    void TearDown() override {
        // QTest remembers held buttons across tests.
        if (QTestPrivate::qtestMouseButtons != Qt::NoButton) {
            // Released off the button, so that letting go ends the press without a click.
            QTest::mouseRelease(m_button, Qt::LeftButton, {}, kOutside);
        }
    }

    // A pointer move with no button held.
    void Hover(const QPoint& pos) {
        QMouseEvent move(QEvent::MouseMove, pos, m_button->mapToGlobal(pos), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_button, &move);
    }
    void Leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(m_button, &leave);
    }
    // Renders the button anew through its paint code and reads one pixel. The default (5, 5) is
    // about 35 pixels from the centre (30, 30), outside the focus ring's circle of radius 28.5.
    QColor Pixel(const QPoint& at = {5, 5}) const {
        return m_button->grab().toImage().pixelColor(at);
    }

    std::unique_ptr<QWidget> m_window;
    // The window owns the button and the line edit as their Qt parent, so these are plain pointers
    // that must not be deleted here.
    CHoverButton* m_button = nullptr;
    QLineEdit* m_edit = nullptr;
    // Declared after the window so that it is destroyed first, while the button it watches still
    // exists.
    std::unique_ptr<QSignalSpy> m_clicks;
};

TEST_F(HoverButtonTest, ShowsNormalImageUntilThePointerMovesOnIt) {
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
    EXPECT_EQ(Pixel(), QColor(Qt::red));

    Hover(kInside);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Hover);
    EXPECT_EQ(Pixel(), QColor(Qt::blue));

    Leave();
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
    EXPECT_EQ(Pixel(), QColor(Qt::red));
}

// A press ends the hover state, and the release does not bring it back although the pointer is
// still over the button.
TEST_F(HoverButtonTest, ClickShowsPressedThenNormalUntilThePointerMoves) {
    Hover(kInside);
    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Pressed);
    EXPECT_EQ(Pixel(), QColor(Qt::green));
    EXPECT_TRUE(m_button->IsLeftButtonDown());
    EXPECT_FALSE(m_button->IsHovering());

    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(m_clicks->count(), 1);
    EXPECT_FALSE(m_button->IsLeftButtonDown());
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
    EXPECT_EQ(Pixel(), QColor(Qt::red));

    // One pixel is enough: any move over the button starts the hover again.
    Hover(kInside + QPoint(1, 0));
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Hover);
}

TEST_F(HoverButtonTest, PressedLookFollowsThePointerAndReleaseOffClicksNothing) {
    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    ASSERT_EQ(m_button->CurrentFace(), CHoverButton::Face::Pressed);

    // The left button is still held here, so this is a drag off the button and not a hover.
    QTest::mouseMove(m_button, kOutside);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
    EXPECT_EQ(Pixel(), QColor(Qt::red));

    QTest::mouseMove(m_button, kInside);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Pressed);
    EXPECT_EQ(Pixel(), QColor(Qt::green));

    QTest::mouseMove(m_button, kOutside);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kOutside);
    EXPECT_EQ(m_clicks->count(), 0);
    EXPECT_FALSE(m_button->IsLeftButtonDown());
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
}

TEST_F(HoverButtonTest, DoubleClickIsTwoClicks) {
    QTest::mouseClick(m_button, Qt::LeftButton, {}, kInside);
    QTest::mouseDClick(m_button, Qt::LeftButton, {}, kInside);
    // The double click leaves the button pressed, so the release below is what makes the second
    // click.
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Pressed);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(m_clicks->count(), 2);
}

TEST_F(HoverButtonTest, FocusLostWhileHeldEndsThePress) {
    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    ASSERT_TRUE(m_button->hasFocus());
    ASSERT_TRUE(m_button->isDown());

    m_edit->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(m_button->hasFocus());
    EXPECT_FALSE(m_button->IsLeftButtonDown());
    EXPECT_FALSE(m_button->isDown());
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);

    // Coming back over the button with the mouse button still held does not
    // press it again, and the release clicks nothing.
    QTest::mouseMove(m_button, kOutside);
    QTest::mouseMove(m_button, kInside);
    EXPECT_FALSE(m_button->isDown());
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(m_clicks->count(), 0);
}

TEST_F(HoverButtonTest, DisabledShowsDisabledImageAndIgnoresHover) {
    // Hovering first shows that the disabled face wins over a hover already under way.
    Hover(kInside);
    m_button->setEnabled(false);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Disabled);
    EXPECT_EQ(Pixel(), QColor(Qt::gray));
    Hover(kInside + QPoint(2, 2));
    EXPECT_EQ(Pixel(), QColor(Qt::gray));
    QTest::mouseClick(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(m_clicks->count(), 0);
}

TEST_F(HoverButtonTest, MissingImagesFillWithButtonColourAndHoverFallsBackToNormal) {
    const QColor buttonColour = m_button->palette().color(QPalette::Button);
    // Only the normal image is left. A missing hover image shows the normal face, while a missing
    // pressed or disabled image leaves plain button colour.
    m_button->SetImagePixmaps(Solid(Qt::red), QPixmap(), QPixmap(), QPixmap());
    Hover(kInside);
    EXPECT_EQ(m_button->CurrentFace(), CHoverButton::Face::Normal);
    EXPECT_EQ(Pixel(), QColor(Qt::red));

    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(Pixel(), buttonColour);
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);

    m_button->setEnabled(false);
    EXPECT_EQ(Pixel(), buttonColour);
}

TEST_F(HoverButtonTest, ImageIsCopiedUnscaledFromTheTopLeft) {
    // Larger than the button: a cyan 30 x 30 corner on red.
    QPixmap large = Solid(Qt::red, 2 * kSize);
    // The temporary painter ends with this statement, so the pixmap is no longer being painted on
    // when it is handed over.
    QPainter(&large).fillRect(0, 0, 30, 30, Qt::cyan);
    // Smaller than the button: the rest is the button colour.
    const QPixmap small = Solid(Qt::yellow, 20);
    m_button->SetImagePixmaps(large, small, large, large);

    EXPECT_EQ(Pixel({0, 0}), QColor(Qt::cyan));
    // Pixel 29 is the last cyan one and 30 the first red one. Were the 120 pixel image scaled to
    // the button's 60, the corner would shrink to 15 x 15 and (29, 29) would be red.
    EXPECT_EQ(Pixel({29, 29}), QColor(Qt::cyan));
    EXPECT_EQ(Pixel({30, 30}), QColor(Qt::red));
    EXPECT_EQ(Pixel({kSize - 1, kSize - 1}), QColor(Qt::red));

    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(Pixel({19, 19}), QColor(Qt::yellow));
    // The 20 pixel image covers 0 to 19, so this is the first pixel past it.
    EXPECT_EQ(Pixel({20, 20}), m_button->palette().color(QPalette::Button));
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);
}

TEST_F(HoverButtonTest, SetImagesLoadsTheProgramsBitmapsById) {
    const QImage settings = LoadBitmapImage(12010);
    const QImage settingsPressed = LoadBitmapImage(12011);
    ASSERT_FALSE(settings.isNull());
    ASSERT_FALSE(settingsPressed.isNull());
    m_button->SetImages(12010, 12011, 12010, 12010);
    const QPoint at(kSize / 2, kSize / 3);
    // rgb() leaves the alpha out, so only the colours are compared.
    EXPECT_EQ(Pixel(at).rgb(), settings.pixelColor(at).rgb());
    QTest::mousePress(m_button, Qt::LeftButton, {}, kInside);
    EXPECT_EQ(Pixel(at).rgb(), settingsPressed.pixelColor(at).rgb());
    QTest::mouseRelease(m_button, Qt::LeftButton, {}, kInside);

    // An id without a bitmap leaves the face empty.
    m_button->SetImages(1, 1, 1, 1);
    EXPECT_TRUE(m_button->CurrentImage().isNull());
    EXPECT_EQ(Pixel(), m_button->palette().color(QPalette::Button));
}

TEST_F(HoverButtonTest, SpaceKeyClicks) {
    m_button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_button, Qt::Key_Space);
    EXPECT_EQ(m_clicks->count(), 1);
}

TEST_F(HoverButtonTest, ShowsTheHandCursorAndErasesNothing) {
    const QCursor hand = HandCursor();
    EXPECT_EQ(m_button->cursor().shape(), hand.shape());
    EXPECT_EQ(m_button->cursor().hotSpot(), hand.hotSpot());
    ASSERT_FALSE(hand.pixmap().isNull());
    // QImage's comparison also depends on the pixel format, so both are brought to the same one
    // first.
    EXPECT_EQ(m_button->cursor().pixmap().toImage().convertToFormat(QImage::Format_ARGB32),
              hand.pixmap().toImage().convertToFormat(QImage::Format_ARGB32));
    // This attribute tells Qt not to erase the background before painting, so the button has to
    // fill every pixel itself, also where an image is missing or too small.
    EXPECT_TRUE(m_button->testAttribute(Qt::WA_OpaquePaintEvent));
    EXPECT_FALSE(m_button->autoFillBackground());
}

// Pixels of (nearly) the focus ring's colour on the circle of radius 28.5
// round the button's centre, sampled every 10 degrees.
int RingPixels(const QImage& shot) {
    const QColor ring = CHoverButton::FocusRingColour();
    int n = 0;
    for (int degrees = 0; degrees < 360; degrees += 10) {
        const double a = degrees * 3.14159265358979 / 180.0;
        const QColor c = shot.pixelColor(static_cast<int>(std::floor(30 + 28.5 * std::cos(a))),
                                         static_cast<int>(std::floor(30 + 28.5 * std::sin(a))));
        const int distance = std::abs(c.red() - ring.red()) + std::abs(c.green() - ring.green()) +
                             std::abs(c.blue() - ring.blue());
        // The sum of the three channel differences allows for blended edges: 19 off in each
        // channel gives 57 and counts, 20 off gives 60 and does not.
        n += distance < 60 ? 1 : 0;
    }
    return n;
}

TEST_F(HoverButtonTest, KeyboardFocusShowsARingInEveryFace) {
    // Focus given without the keyboard, as the window gives it at start:
    // no ring, as a style shows no focus frame before the keyboard is used.
    m_button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(m_button->hasFocus());
    EXPECT_FALSE(m_button->ShowsFocus());
    EXPECT_EQ(RingPixels(m_button->grab().toImage()), 0);

    m_edit->setFocus();
    // The button comes before the line edit in the tab order, so Tab on the edit wraps round to
    // it.
    QTest::keyClick(m_edit, Qt::Key_Tab);  // the keyboard moves the focus on
    ASSERT_TRUE(m_button->hasFocus());
    EXPECT_TRUE(m_button->ShowsFocus());
    // Up to six of the 36 samples may miss the ring's colour.
    EXPECT_GE(RingPixels(m_button->grab().toImage()), 30);
    // Over the hover and the pressed face too; the face itself stays inside.
    Hover(kInside);
    EXPECT_GE(RingPixels(m_button->grab().toImage()), 30);
    EXPECT_EQ(Pixel(kInside), QColor(Qt::blue));
    // Sets the pressed look without a mouse event; the pointer still hovers, so pressed must win
    // over hover.
    m_button->setDown(true);
    EXPECT_GE(RingPixels(m_button->grab().toImage()), 30);
    EXPECT_EQ(Pixel(kInside), QColor(Qt::green));
    m_button->setDown(false);

    QTest::keyClick(m_button, Qt::Key_Tab);
    EXPECT_FALSE(m_button->hasFocus());
    EXPECT_EQ(RingPixels(m_button->grab().toImage()), 0);
}

}  // namespace
