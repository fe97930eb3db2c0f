/*
 * Runs a real CScrollListBox in a window on screen and checks how it keeps, scrolls, paints and
 * shortens its lines. A common fixture shows the window, then hooks a paint counter onto the
 * list's viewport. The repaint tests fill the list, let pending events run, reset the counter, act
 * on the scroll bar and wait for the next paint; in another order, a paint left over from filling
 * would pass for the answer to the action. A second fixture builds on the first for keyboard and
 * tooltip tests, while the shortening function is tested without a window.
 */
#include "controls/CScrollListBox.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWidget>
#include <memory>

namespace {

const QColor kSkin(255, 0, 255);

// The parent paints a plain skin colour, as the status window paints its skin.
class SkinWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), kSkin); }
};

// Counts the paint events of a widget and gathers what they repainted.
class PaintRecorder : public QObject {
public:
    int paints = 0;
    QRegion painted;

    void Reset() {
        paints = 0;
        painted = QRegion();
    }

protected:
    // Returning false passes the event on, so the viewport still paints itself. The regions are
    // joined because one change may be repainted in several events.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

class ScrollListBoxTest : public ::testing::Test {
protected:
    // The window owns the list, so m_list is a plain pointer that must not be deleted here. The
    // recorder watches the viewport because a scroll area draws its contents there and not on
    // itself.
    void SetUp() override {
        m_window = std::make_unique<SkinWindow>();
        m_window->resize(300, 200);
        m_list = new CScrollListBox(m_window.get());
        m_list->setGeometry(20, 20, 200, 120);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_list->viewport()->installEventFilter(&m_recorder);
    }

    // Numbers start at 0, so row i holds line i as long as no old line has been dropped. Running
    // the events lets layout and queued paints finish.
    void Fill(int lines) {
        for (int i = 0; i < lines; ++i) {
            m_list->AppendLine(QStringLiteral("06/3/7 14:05:09 line %1").arg(i));
        }
        QApplication::processEvents();
    }

    // Waits for the repaint that a scroll asked for.
    bool WaitForPaint() {
        return QTest::qWaitFor([&] { return m_recorder.paints > 0; });
    }
    bool PaintedWholeViewport() const {
        return m_recorder.painted.contains(m_list->viewport()->rect());
    }

    QScrollBar* Bar() const { return m_list->verticalScrollBar(); }

    std::unique_ptr<SkinWindow> m_window;
    CScrollListBox* m_list = nullptr;
    PaintRecorder m_recorder;
};

TEST_F(ScrollListBoxTest, AppendLineAddsAtTheEndAndScrollsToTheBottom) {
    Fill(200);
    ASSERT_EQ(m_list->count(), 200);
    EXPECT_EQ(m_list->item(199)->text(), QStringLiteral("06/3/7 14:05:09 line 199"));
    EXPECT_GT(Bar()->maximum(), 0);
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
    EXPECT_TRUE(m_list->viewport()->rect().contains(m_list->visualItemRect(m_list->item(199))));

    // After scrolling up by hand, the next line brings the list back down.
    Bar()->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_EQ(Bar()->value(), 0);
    m_list->AppendLine(QStringLiteral("last"));
    QApplication::processEvents();
    EXPECT_EQ(m_list->item(200)->text(), QStringLiteral("last"));
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
}

struct ScrollActionCase {
    const char* name;
    QAbstractSlider::SliderAction action;
};

// clang-format off
const ScrollActionCase kScrollActions[] = {
    {"ArrowDown",  QAbstractSlider::SliderSingleStepAdd},
    {"ArrowUp",    QAbstractSlider::SliderSingleStepSub},
    {"PageDown",   QAbstractSlider::SliderPageStepAdd},
    {"PageUp",     QAbstractSlider::SliderPageStepSub},
    {"Top",        QAbstractSlider::SliderToMinimum},
    {"Bottom",     QAbstractSlider::SliderToMaximum},
    {"ThumbMove",  QAbstractSlider::SliderMove},
};
// clang-format on

class ScrollActionTest : public ScrollListBoxTest,
                         public ::testing::WithParamInterface<ScrollActionCase> {};

TEST_P(ScrollActionTest, RepaintsTheWholeList) {
    Fill(100);
    // The middle of the range leaves each action room to move the list; at an end, a step outwards
    // would leave the value as it was.
    Bar()->setValue(Bar()->maximum() / 2);
    QApplication::processEvents();
    m_recorder.Reset();

    // Triggering SliderMove takes the slider position as it stands and moves nothing, so a thumb
    // drag is played by setting a new position; with tracking on, as by default, the bar then
    // raises SliderMove itself.
    if (GetParam().action == QAbstractSlider::SliderMove) {
        Bar()->setSliderPosition(Bar()->value() + 3);
    } else {
        Bar()->triggerAction(GetParam().action);
    }
    ASSERT_TRUE(WaitForPaint());
    EXPECT_TRUE(PaintedWholeViewport()) << "painted only part of the list";
}

INSTANTIATE_TEST_SUITE_P(Actions, ScrollActionTest, ::testing::ValuesIn(kScrollActions),
                         [](const auto& info) { return std::string(info.param.name); });

// The bar is at its maximum already, so its value does not change and it sends no valueChanged.
// The paint waited for must come from the request itself, both for ScrollToBottom and for a step
// down.
TEST_F(ScrollListBoxTest, ScrollRequestAtTheBottomStillRepaints) {
    Fill(100);
    ASSERT_EQ(Bar()->value(), Bar()->maximum());
    m_recorder.Reset();
    m_list->ScrollToBottom();
    ASSERT_TRUE(WaitForPaint());
    EXPECT_TRUE(PaintedWholeViewport());

    m_recorder.Reset();
    Bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_TRUE(WaitForPaint());
    EXPECT_TRUE(PaintedWholeViewport());
}

TEST_F(ScrollListBoxTest, SkinShowsThroughAndLinesAreNotSelectable) {
    Fill(3);
    EXPECT_FALSE(m_list->viewport()->autoFillBackground());
    // Below the last line the list shows the window's skin.
    const QImage shot = m_window->grab().toImage();
    // The list covers y 20 to 139 of the window, so this is the point (120, 134), in window
    // coordinates like the grab.
    const QPoint belowLines = m_list->geometry().bottomLeft() + QPoint(100, -5);
    EXPECT_EQ(shot.pixelColor(belowLines), kSkin);

    QTest::mouseClick(m_list->viewport(), Qt::LeftButton, {},
                      m_list->visualItemRect(m_list->item(1)).center());
    EXPECT_TRUE(m_list->selectedItems().isEmpty());
}

TEST_F(ScrollListBoxTest, KeepsTheNewestTenThousandLines) {
    Fill(CScrollListBox::MAX_LINES + 5);
    ASSERT_EQ(m_list->count(), CScrollListBox::MAX_LINES);
    EXPECT_EQ(m_list->item(0)->text(), QStringLiteral("06/3/7 14:05:09 line 5"));
    EXPECT_EQ(m_list->item(m_list->count() - 1)->text(),
              QStringLiteral("06/3/7 14:05:09 line 10004"));
    EXPECT_EQ(Bar()->value(), Bar()->maximum());
}

// A line too wide is cut in its middle: the date, the time and the last
// word stay whole, and what is left fits.
struct ElideCase {
    const char* name;
    const char* line;
    int percent;  // the width given, in percent of the line's
    const char* head;  // what the shown text starts with
    const char* tail;  // and ends with
};

// clang-format off
const ElideCase kElideCases[] = {
    {"Fits",         "06/3/7 14:05:09 10.0.0.1 connected",            100, "06/3/7 14:05:09 10.0.0.1 connected", "connected"},
    {"LongHost",     "06/12/31 23:59:59 192.168.100.200 disconnected", 85, "06/12/31 23:59:59 192.", " disconnected"},
    {"ConnectTo",    "06/12/31 23:59:59 connect to 192.168.100.200",   85, "06/12/31 23:59:59 ",     " 192.168.100.200"},
    {"NoMiddleRoom", "06/12/31 23:59:59 192.168.100.200 disconnected", 30, "06/",                    "ed"},
    {"OneWord",      "disconnected-for-a-long-long-while",             40, "dis",                    "le"},
};
// clang-format on

class ElideEventLineTest : public ::testing::TestWithParam<ElideCase> {};

TEST_P(ElideEventLineTest, KeepsDateTimeAndLastWordAndFits) {
    const ElideCase& c = GetParam();
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const QString line = QString::fromUtf8(c.line);
    // Multiplying before dividing matters with integers: a line of 200 pixels at 85 percent gives
    // 170, while 85 / 100 alone would be 0.
    const int width = metrics.horizontalAdvance(line) * c.percent / 100;
    const QString shown = ElideEventLine(line, metrics, width);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.head))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8(c.tail))) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    EXPECT_EQ(shown == line, c.percent == 100);
}

INSTANTIATE_TEST_SUITE_P(Lines, ElideEventLineTest, ::testing::ValuesIn(kElideCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The keyboard reads the lines: the focus arrives on the newest line, the
// arrow keys move it, and a shortened line is shown whole beside it.
class ScrollListBoxKeys : public ScrollListBoxTest {
protected:
    // The base SetUp comes first, since the button needs the window. hasFocus holds only in an
    // active window, and the list must not have the focus yet, or giving it later would send no
    // focus-in event.
    void SetUp() override {
        ScrollListBoxTest::SetUp();
        // Holds the focus until the test gives it to the list.
        m_before = new QPushButton(QStringLiteral("before"), m_window.get());
        m_before->setGeometry(230, 20, 60, 20);
        m_before->show();
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_before->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(m_before->hasFocus());
    }
    QPushButton* m_before = nullptr;
    // The tooltip is global to the application, so one left open would be seen by the next test.
    void TearDown() override { QToolTip::hideText(); }
    static QString Long(int i) {
        return QStringLiteral("06/3/7 14:05:09 a line far too long for the list to show whole %1")
            .arg(i);
    }
    // How many pixels of the current line's frame rows have the text colour.
    int FramePixels() {
        const QImage shot = m_list->viewport()->grab().toImage();
        const QRect line = m_list->visualItemRect(m_list->currentItem());
        const QColor text = m_list->palette().color(QPalette::Text);
        int n = 0;
        for (int x = line.left(); x <= line.right(); ++x) {
            n += shot.pixelColor(x, line.top()) == text ? 1 : 0;
        }
        return n;
    }
};

TEST_F(ScrollListBoxKeys, FocusArrivesOnTheNewestLineWithAFrame) {
    Fill(3);
    m_list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(m_list->hasFocus());
    EXPECT_EQ(m_list->currentRow(), 2);
    EXPECT_GT(FramePixels(), 10);
    // Short lines are whole already: no tip.
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClick(m_list, Qt::Key_Up);
    EXPECT_EQ(m_list->currentRow(), 1);
    EXPECT_TRUE(m_list->selectedItems().isEmpty());
}

TEST_F(ScrollListBoxKeys, ShortenedCurrentLineIsShownWhole) {
    for (int i = 0; i < 3; ++i) {
        m_list->AppendLine(Long(i));
    }
    m_list->AppendLine(QStringLiteral("06/3/7 14:05:10 short"));
    QApplication::processEvents();
    ASSERT_NE(m_list->DisplayedText(0), Long(0));
    m_list->setFocus(Qt::TabFocusReason);
    // The focus lands on row 3, the short one. Up goes to row 2 and Home to row 0, so the tips
    // expected are Long(2) and Long(0).
    EXPECT_FALSE(QToolTip::isVisible());
    QTest::keyClick(m_list, Qt::Key_Up);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), Long(2));
    QTest::keyClick(m_list, Qt::Key_Home);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), Long(0));
    QTest::keyClick(m_list, Qt::Key_End);  // a short line: the tip goes
    // QToolTip hides after a short delay, hence the wait in place of a direct check.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
}

}  // namespace
