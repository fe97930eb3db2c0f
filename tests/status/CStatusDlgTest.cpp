// The status window on the offscreen platform, with real datagrams on
// loopback: start-up exchanges, notices through the socket, lamps and label
// colours per skin, closing and moving.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QAccessible>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "controls/CHoverButton.h"
#include "controls/CScrollListBox.h"
#include "dialogs/CAboutDlg.h"
#include "dialogs/CSettingsDlg.h"
#include "dialogs/DialogSeams.h"
#include "eventlog/CEventLogDlg.h"
#include "history/CHistoryDlg.h"
#include "link/ServiceAccount.h"
#include "link/ServiceDatagram.h"
#include "link/ServiceLink.h"
#include "link/UdpSocket.h"
#include "tests/support/AccountSocket.h"
#include "link/SettingsRecord.h"
#include "link/UpsNotices.h"
#include "platform/NamedEvent.h"
#include "res/Bitmaps.h"
#include "res/DialogTemplates.h"
#include "res/StringTable.h"
#include "status/CStatusDlg.h"
#include "status/NoticeState.h"
#include "status/StatusLabel.h"
#include "status/TitleButton.h"
#include "tests/status/FakeService.h"
#include "tests/support/TempDir.h"

using pwtest::FakeService;

namespace {

// 7 March 2006, 14:05:09 local time.
std::time_t FixedTime() {
    // tm_year counts from 1900 and tm_mon from 0, so 106 and 2 mean March 2006. tm_isdst = -1
    // leaves daylight saving to mktime, so the local hour stays 14 in any time zone.
    std::tm t{};
    t.tm_year = 106;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    return std::mktime(&t);
}
// What the window puts before each line for FixedTime: year in two digits, month and day without a
// leading zero, and a closing blank, so a test just appends the line's text.
const QString kStamp = QStringLiteral("06/3/7 14:05:09 ");

// A combination of constructor arguments for the window and the dialog template that belongs to
// it. The first row is what Start uses when no skin is named.
struct SkinCase {
    const char* name;
    bool lowColour;
    bool largeFonts;
    int templateId;
};
// clang-format off
const SkinCase kSkins[] = {
    {"Normal",     false, false, 166},
    {"LargeFonts", false, true,  254},
    {"LowColour",  true,  false, 225},
};
// clang-format on

LampSet SetOf(const SkinCase& skin) {
    // Low colour is looked at first and would win over large fonts; no row of kSkins sets both.
    return skin.lowColour ? LampSet::LowColour
                          : skin.largeFonts ? LampSet::LargeFonts : LampSet::Normal;
}

// Both pictures are brought to RGB32, so a difference in pixel format alone does not count. A null
// first picture never matches, which keeps two missing pictures from passing as equal.
bool SameImage(const QImage& a, const QImage& b) {
    return !a.isNull() && a.convertToFormat(QImage::Format_RGB32) ==
                              b.convertToFormat(QImage::Format_RGB32);
}

// The lamp's picture in the control, as an image (null when it has none).
QImage LampPicture(const CStatusDlg& dlg, int lampId) {
    // lampId must name a QLabel control, as the cast's result is used unchecked.
    auto* lamp = qobject_cast<QLabel*>(dlg.Control(lampId));
    return lamp->pixmap().toImage();
}

// How many pixels of the label's painted text are pure red.
int RedPixels(QWidget* label) {
    const QImage image = label->grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly red is enough: (220, 40, 40) counts, while a smoothed edge pixel such as
            // (255, 128, 128) does not. Tests therefore ask for more than 10 such pixels or for
            // none, not for an exact number.
            red += (c.red() > 200 && c.green() < 60 && c.blue() < 60) ? 1 : 0;
        }
    }
    return red;
}

// Holds the window under test and keeps it from blocking: warnings and modal dialogs go to hooks
// that record them. Tests call Start, send datagrams to the status port and then call Tick to let
// the window read them.
class StatusWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings record is shared by the whole process; without a fresh one a test would
        // start with the host of the test before it.
        TheSettingsRecord() = SettingsRecord();
        CStatusDlg::SetWarningBoxForTesting(
            [this](QWidget*, const QString& caption, const QString& text) {
                // Stored as "caption|text", so one string comparison covers both.
                m_warnings.append(caption + QStringLiteral("|") + text);
            });
        CStatusDlg::SetModalRunnerForTesting([this](QDialog& dialog) {
            // Recorded before the answer runs, so inside m_modalAnswer the list already holds the
            // current dialog. Without an m_modalAnswer each dialog counts as cancelled.
            m_modals.append(QString::fromUtf8(dialog.metaObject()->className()));
            return m_modalAnswer ? m_modalAnswer(dialog) : int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        // The window goes first, while its hooks still work; the hooks capture this fixture and
        // must not outlive it.
        m_dlg.reset();
        CStatusDlg::SetWarningBoxForTesting({});
        CStatusDlg::SetModalRunnerForTesting({});
    }

    // Builds the window with a fixed clock and runs its initialisation by hand, since nothing
    // executes the dialog here. A second call destroys the previous window once the new one is
    // constructed and before OnInitDialog runs, so references from an earlier Start are dead
    // afterwards.
    CStatusDlg& Start(const SkinCase& skin = kSkins[0]) {
        m_dlg = std::make_unique<CStatusDlg>(skin.largeFonts, skin.lowColour, skin.templateId,
                                             nullptr, [] { return FixedTime(); });
        m_dlg->OnInitDialog();
        return *m_dlg;
    }
    QString LabelText(int id) const { return qobject_cast<QLabel*>(m_dlg->Control(id))->text(); }
    // Calls the timer's handler directly, so a test decides when waiting datagrams are read.
    void Tick() { m_dlg->OnTimer(TIMER_POLL); }

    // The order of these members matters: the environment values are taken from the two folders,
    // and the window, declared last, is destroyed first, while folders and environment still
    // exist.
    pwtest::TempDir m_home;
    pwtest::TempDir m_runtime;
    pwtest::ScopedEnv m_homeEnv{"PYLONWATCH_HOME", m_home.str()};
    pwtest::ScopedEnv m_runtimeEnv{"XDG_RUNTIME_DIR", m_runtime.str()};
    QStringList m_warnings;
    QStringList m_modals;
    std::function<int(QDialog&)> m_modalAnswer;
    std::unique_ptr<CStatusDlg> m_dlg;
};

// With no answer the window asks for the settings a second time, warns once, and announces itself
// all the same: three requests in that order.
TEST_F(StatusWindowTest, WithoutServiceAsksTwiceWarnsAndShowsZeroHost) {
    FakeService service;  // listens, never answers
    ASSERT_TRUE(service.IsBound());
    CStatusDlg& dlg = Start();
    service.WaitForRequests(3);
    EXPECT_EQ(service.Codes(), (std::vector<std::int32_t>{SVC_GET_SETTINGS, SVC_GET_SETTINGS,
                                                          SVC_MONITOR_OPEN}));
    // Each request is a datagram of the same fixed size, whatever its code.
    for (const auto& request : service.Requests()) {
        EXPECT_EQ(request.size(), REQUEST_SIZE);
    }
    ASSERT_EQ(m_warnings.size(), 1);
    EXPECT_EQ(m_warnings[0],
              QStringLiteral("Warning|initialization failed,please check pylonwatch service."));
    // No settings arrived, so the label shows the address of the blank record that SetUp put in
    // place.
    EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(dlg.Lines(), QStringList{kStamp + QStringLiteral("connect to 0.0.0.0")});
}

// The first request is answered, so there is no second one and no warning; the host comes from the
// record the service sent.
TEST_F(StatusWindowTest, WithServiceShowsItsHostAndAnnouncesItself) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);
    EXPECT_EQ(service.Codes(), (std::vector<std::int32_t>{SVC_GET_SETTINGS, SVC_MONITOR_OPEN}));
    EXPECT_TRUE(m_warnings.isEmpty());
    EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(dlg.Lines(), QStringList{kStamp + QStringLiteral("connect to 192.168.1.10")});
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Pylonwatch"));
    EXPECT_TRUE(dlg.IsPollTimerActive());
    // Start-up creates the quit event but leaves it unset. Tests of the close command look at the
    // same global.
    ASSERT_NE(g_hQuitEvent, nullptr);
    EXPECT_FALSE(g_hQuitEvent->IsSet());
}

// Runs the fixture's window once for each skin. Tests of this class must pass GetParam() to Start,
// or they would see the normal skin three times.
class StatusSkinTest : public StatusWindowTest, public ::testing::WithParamInterface<SkinCase> {};

TEST_P(StatusSkinTest, StartsWithOnlyConnectionHostLinesAndButtonsShown) {
    FakeService service(pwtest::RecordWithHost(10, 0, 0, 1));
    const SkinCase& skin = GetParam();
    CStatusDlg& dlg = Start(skin);
    dlg.show();
    // The window has the same size in each of the three skins, although their templates differ.
    EXPECT_EQ(dlg.size(), QSize(480, 308));
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowMaximizeButtonHint);
    for (int id : {IDC_LAMP_CONNECTION, IDC_LBL_HOST, IDC_LST_EVENTS, IDC_BTN_SETTINGS,
                   IDC_BTN_CLOSED_FILES, IDC_BTN_ABOUT, IDC_BTN_EVENT_LOG, IDC_BTN_CLOSE,
                   IDC_BTN_MINIMIZE}) {
        // isVisible is true only when the parents are shown too, so this needs the show() above.
        EXPECT_TRUE(dlg.Control(id)->isVisible()) << id;
    }
    for (int id : {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LBL_AC, IDC_LBL_BATTERY,
                   IDC_LAMP_COUNTDOWN, IDC_LBL_COUNTDOWN}) {
        EXPECT_FALSE(dlg.Control(id)->isVisible()) << id;
    }
    // Lamp pictures: control images in two skins, none (painted) in low colour.
    const struct {
        int lamp;
        LampState state;
    } lamps[] = {{IDC_LAMP_CONNECTION, LAMP_CONNECTED},
                 {IDC_LAMP_AC, LAMP_AC_NORMAL},
                 {IDC_LAMP_BATTERY, LAMP_BATTERY_NORMAL},
                 {IDC_LAMP_COUNTDOWN, LAMP_COUNTDOWN}};
    for (const auto& lamp : lamps) {
        const QImage picture = LampPicture(dlg, lamp.lamp);
        // In low colour the label holds no pixmap because the window paints the lamp itself;
        // PaintedLampBitmap tells which picture it uses.
        if (skin.lowColour) {
            EXPECT_TRUE(picture.isNull()) << lamp.lamp;
            continue;
        }
        const QImage expected = LoadBitmapImage(LampBitmapId(lamp.state, SetOf(skin)));
        EXPECT_TRUE(SameImage(picture, expected)) << lamp.lamp;
        // The control takes the size of its picture and sits exactly at LampOrigin, so no part of
        // the lamp is cut off or moved by the template's own rectangle.
        EXPECT_EQ(dlg.Control(lamp.lamp)->size(), expected.size()) << lamp.lamp;
        EXPECT_EQ(dlg.Control(lamp.lamp)->pos(), dlg.LampOrigin(lamp.lamp)) << lamp.lamp;
    }
    if (skin.lowColour) {
        // 239 is the low-colour picture of the connected lamp; the next test sees 238 once the
        // connection is lost.
        EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_CONNECTION), 239);
    }
    auto* close = qobject_cast<TitleButton*>(dlg.Control(IDC_BTN_CLOSE));
    EXPECT_EQ(close->size(), LoadNamedBitmap("CLOSEU").size());
    EXPECT_EQ(dlg.Control(IDC_LAMP_CONNECTION)->accessibleName(),
              QStringLiteral("Connection: connected"));
}

// Follows one connection from its start to its loss through real datagrams. In low colour the
// lamps are checked by what the window paints, in the other skins by the pixmap in the label.
TEST_P(StatusSkinTest, NoticesOnTheSocketChangeLinesLabelsAndLamps) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    const SkinCase& skin = GetParam();
    CStatusDlg& dlg = Start(skin);
    dlg.show();

    pwtest::SendNotice(pwtest::ConnectionNotice(1));
    pwtest::SendNotice(pwtest::EventNotice(EVT_AC_FAILURE));
    pwtest::SendNotice(pwtest::CountdownNotice(3725));
    // A single tick reads the three waiting notices, in the order they were sent.
    Tick();
    const QStringList lines = dlg.Lines();
    // The start-up line, the connection and the AC failure. The countdown changes its label and
    // lamp but writes no line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], kStamp + QStringLiteral("192.168.1.10 connected"));
    EXPECT_EQ(lines[2], kStamp + QStringLiteral("AC Failure"));
    EXPECT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Failure"));
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5, shown as 01:02:05.
    EXPECT_EQ(LabelText(IDC_LBL_COUNTDOWN), QStringLiteral("01:02:05"));
    for (int id : {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LBL_AC, IDC_LBL_BATTERY,
                   IDC_LBL_COUNTDOWN, IDC_LAMP_COUNTDOWN}) {
        EXPECT_TRUE(dlg.Control(id)->isVisible()) << id;
    }
    // Colours: AC red while failing, the battery black, the countdown red.
    EXPECT_GT(RedPixels(dlg.Control(IDC_LBL_AC)), 10);
    // The battery is still in order, so its label must show no red next to the failing AC one.
    EXPECT_EQ(RedPixels(dlg.Control(IDC_LBL_BATTERY)), 0);
    EXPECT_GT(RedPixels(dlg.Control(IDC_LBL_COUNTDOWN)), 10);
    EXPECT_EQ(RedPixels(dlg.Control(IDC_LBL_HOST)), 0);
    EXPECT_EQ(dlg.Control(IDC_LAMP_AC)->accessibleName(), QStringLiteral("AC power: failure"));
    if (skin.lowColour) {
        EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_AC), 235);
        EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_COUNTDOWN), 229);
        // The window itself draws the low-colour picture at the lamp's place.
        const QImage expected = LoadBitmapImage(235);
        // The window is grabbed as a whole and cut at the lamp's origin to the picture's size, so
        // a picture painted at the wrong place fails as well.
        const QImage shot = dlg.grab().toImage().copy(
            QRect(dlg.LampOrigin(IDC_LAMP_AC), expected.size()));
        EXPECT_TRUE(SameImage(shot, expected));
    } else {
        EXPECT_TRUE(SameImage(LampPicture(dlg, IDC_LAMP_AC),
                              LoadBitmapImage(LampBitmapId(LAMP_AC_FAILURE, SetOf(skin)))));
    }

    pwtest::SendNotice(pwtest::ConnectionNotice(0));
    Tick();
    // On the loss of the connection the host label turns red and the AC, battery and countdown
    // controls disappear, since their values are no longer known.
    EXPECT_EQ(dlg.Lines().last(), kStamp + QStringLiteral("192.168.1.10 disconnected"));
    EXPECT_GT(RedPixels(dlg.Control(IDC_LBL_HOST)), 10);
    for (int id : {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LBL_AC, IDC_LBL_BATTERY,
                   IDC_LBL_COUNTDOWN, IDC_LAMP_COUNTDOWN}) {
        EXPECT_FALSE(dlg.Control(id)->isVisible()) << id;
    }
    if (skin.lowColour) {
        EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_CONNECTION), 238);
        // 0 means that nothing is painted for a hidden lamp.
        EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_AC), 0);
    } else {
        EXPECT_TRUE(
            SameImage(LampPicture(dlg, IDC_LAMP_CONNECTION),
                      LoadBitmapImage(LampBitmapId(LAMP_DISCONNECTED, SetOf(skin)))));
    }
    EXPECT_EQ(dlg.Control(IDC_LAMP_CONNECTION)->accessibleName(),
              QStringLiteral("Connection: disconnected"));

    // A tick with nothing waiting changes nothing.
    Tick();
    // The three lines from before plus the one about the lost connection.
    EXPECT_EQ(dlg.Lines().size(), 4);
}

// The event list's font has a 14-pixel character cell; the connection lines
// of a short and of a 15-character host keep their date, time and last word,
// a short host's whole, and every tool tip holds the whole line.
TEST_P(StatusSkinTest, ConnectionLinesShowDateTimeAndState) {
    const SkinCase& skin = GetParam();
    // The service lives inside the loop body, so the first one is gone before the second takes its
    // place. Start likewise replaces the window each time round.
    for (const bool longHost : {false, true}) {
        const QString host = longHost ? QStringLiteral("192.168.100.200")
                                      : QStringLiteral("192.0.2.10");
        FakeService service(longHost ? pwtest::RecordWithHost(192, 168, 100, 200)
                                     : pwtest::RecordWithHost(192, 0, 2, 10));
        CStatusDlg& dlg = Start(skin);
        dlg.show();
        pwtest::SendNotice(pwtest::ConnectionNotice(1));
        pwtest::SendNotice(pwtest::ConnectionNotice(0));
        Tick();
        QCoreApplication::processEvents();
        auto* events = qobject_cast<CScrollListBox*>(dlg.Control(IDC_LST_EVENTS));
        const QFontMetrics metrics(events->font());
        EXPECT_EQ(metrics.height(), 14);
        EXPECT_EQ(events->font().family(), QStringLiteral("Arial"));
        const QStringList lines = {kStamp + QStringLiteral("connect to ") + host,
                                   kStamp + host + QStringLiteral(" connected"),
                                   kStamp + host + QStringLiteral(" disconnected")};
        ASSERT_EQ(dlg.Lines(), lines);
        for (int row = 0; row < lines.size(); ++row) {
            const QString shown = events->DisplayedText(row);
            // The text behind the last blank: "connected" and "disconnected" for the notices, but
            // for the "connect to" line the host itself, which must therefore also survive
            // shortening.
            const QString lastWord = lines[row].section(QLatin1Char(' '), -1);
            SCOPED_TRACE(shown.toStdString());
            EXPECT_TRUE(shown.startsWith(kStamp));
            EXPECT_TRUE(shown.endsWith(QLatin1Char(' ') + lastWord));
            // The shown text must fit the row's width, so a long line is really shortened and not
            // just cut off by the edge of the list.
            EXPECT_LE(metrics.horizontalAdvance(shown), events->TextWidth(row));
            if (!longHost) {
                EXPECT_EQ(shown, lines[row]);
            }
            EXPECT_EQ(events->item(row)->toolTip(), lines[row]);
        }
    }
}

// Goes to each round button with the Tab key, because a ring drawn for keyboard focus is what a
// user without a mouse relies on, and compares the button's picture before and after.
TEST_P(StatusSkinTest, TabShowsFocusOnEachRoundButtonAndEachHasATip) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start(GetParam());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // Key events and focus changes need an active window; without this wait the first Tab could go
    // nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    const struct {
        int id;
        const char* tip;
    } buttons[] = {{IDC_BTN_SETTINGS, "Settings"},
                   {IDC_BTN_CLOSED_FILES, "Closed files"},
                   {IDC_BTN_ABOUT, "About Pylonwatch"},
                   {IDC_BTN_EVENT_LOG, "Event log"}};
    for (const auto& b : buttons) {
        auto* button = qobject_cast<CHoverButton*>(dlg.Control(b.id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.tip)) << b.id;
        const QImage unfocused = button->grab().toImage();
        // Reached by Tab, from the control before it in the tab order.
        button->previousInFocusChain()->setFocus();
        // The key goes to whichever widget has the focus, as a real one would, so the tab order
        // itself is tested along with the ring.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button) << b.id;
        EXPECT_TRUE(button->ShowsFocus()) << b.id;
        // The ring changes what the skin's button shows.
        const QImage focused = button->grab().toImage();
        int ringPixels = 0;
        for (int y = 0; y < focused.height(); ++y) {
            for (int x = 0; x < focused.width(); ++x) {
                // A pixel counts only if it changed and now has exactly the ring's colour. Skin
                // pixels that had that colour before do not count.
                ringPixels += focused.pixelColor(x, y) != unfocused.pixelColor(x, y) &&
                                      focused.pixelColor(x, y) == CHoverButton::FocusRingColour()
                                  ? 1
                                  : 0;
            }
        }
        EXPECT_GT(ringPixels, 100) << b.id;
    }
}

INSTANTIATE_TEST_SUITE_P(Skins, StatusSkinTest, ::testing::ValuesIn(kSkins),
                         [](const auto& info) { return std::string(info.param.name); });

// The close command sits between two other notices. The whole tick is still handled, so the
// countdown behind it reaches its label, and the event loop ends with code 0.
TEST_F(StatusWindowTest, CloseMonitorEndsTheRunAfterTheOtherNoticesOfItsTick) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    pwtest::SendNotice(pwtest::ConnectionNotice(1));
    pwtest::SendNotice(pwtest::CloseMonitorNotice());
    pwtest::SendNotice(pwtest::CountdownNotice(0));
    // Queued so that it runs inside exec(): asking the application to quit before its loop runs
    // has no effect, and exec() would then not return.
    QTimer::singleShot(0, &dlg, [&] { Tick(); });
    // Code 99 fails the comparison below, so a window that does not quit shows up as a failed
    // test.
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });  // never hang
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(g_hQuitEvent->IsSet());
    // The start-up line and the connection; neither the close command nor the countdown adds one.
    EXPECT_EQ(dlg.Lines().size(), 2);
    EXPECT_EQ(LabelText(IDC_LBL_COUNTDOWN), QStringLiteral("00:00:00"));
    // Asks whether the label would show inside the window, whatever the state of the window itself
    // after the quit.
    EXPECT_TRUE(dlg.Control(IDC_LBL_COUNTDOWN)->isVisibleTo(&dlg));
}

// Each way a dialog of the window opens, and the dialog class that then runs.
struct OpenDialogCase {
    const char* name;
    std::function<void(CStatusDlg&)> open;
    const char* dialogClass;
};

// Checks that the quit also gets through the nested event loop of an open dialog, for each dialog
// the window can open this way.
class QuitWhileDialogOpenTest : public StatusWindowTest,
                                public ::testing::WithParamInterface<OpenDialogCase> {};

TEST_P(QuitWhileDialogOpenTest, CloseMonitorEndsTheDialogAndTheRunAboveIt) {
    // Takes out the hook from SetUp, so the dialog runs its own event loop. The recorder would
    // return at once, and nothing would be open when the close command comes.
    CStatusDlg::SetModalRunnerForTesting({});  // the real modal run
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    // Opening blocks until the dialog ends, so it is queued and starts only when exec() runs.
    QTimer::singleShot(0, &dlg, [&] { GetParam().open(dlg); });

    QString seen;
    QTimer watcher;
    // This timer goes on firing inside the dialog's own event loop, which makes it the place to
    // act while the dialog is open.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // `seen` is filled at the first hit, so the close notice is sent only once even if the
        // timer fires again before the dialog is gone.
        if (modal != nullptr && modal != &dlg && seen.isEmpty()) {
            seen = QString::fromUtf8(modal->metaObject()->className());
            pwtest::SendNotice(pwtest::CloseMonitorNotice());
            Tick();
        }
    });
    watcher.start(20);
    QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(seen.toStdString(), GetParam().dialogClass);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Dialogs, QuitWhileDialogOpenTest, ::testing::Values(
    OpenDialogCase{"EventLog", [](CStatusDlg& dlg) {
        // The event log opens only for a reply to the window's own request, so this case needs
        // three steps in order: request, reply, drain.
        dlg.OnBtnEventLog();
        pwtest::SendNotice(pwtest::EmptyEventLogReply());
        dlg.OnTimer(TIMER_POLL);  // the dialog opens after this drain, queued
    }, "CEventLogDlg"},
    OpenDialogCase{"Settings",    [](CStatusDlg& dlg) { dlg.OnBtnSettings(); },    "CSettingsDlg"},
    OpenDialogCase{"ClosedFiles", [](CStatusDlg& dlg) { dlg.OnBtnClosedFiles(); }, "CClosedFilesDlg"},
    OpenDialogCase{"About",       [](CStatusDlg& dlg) { dlg.OnBtnAbout(); },       "CAboutDlg"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The ways of closing that take the close command: the timer stops first.
struct ClosePathCase {
    const char* name;
    std::function<void(CStatusDlg&)> close;
};

class ClosePathTest : public StatusWindowTest,
                      public ::testing::WithParamInterface<ClosePathCase> {};

// Compare with KeysTitleButtonsAndContextCloseTheWindow: Esc and Enter hide the window but leave
// the poll timer running, while the ways listed here stop it.
TEST_P(ClosePathTest, ClosesTheWindowAndStopsThePollTimer) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    ASSERT_TRUE(dlg.IsPollTimerActive());
    GetParam().close(dlg);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsPollTimerActive());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// The window's context menu: Minimize and Close, nothing else; picks one.
QStringList ContextMenu(CStatusDlg& dlg, const QString& pick) {
    // Opens the menu with a synthetic event, returns the texts of its entries without the
    // separators, and triggers the one equal to `pick`. Texts carry their & marks, as in
    // "Mi&nimize". A pick that matches nothing just closes the menu.
    QStringList items;
    // Queued before the event is sent, because sending it blocks in the menu's own loop until the
    // menu closes. That is also why capturing the locals by reference works.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // No popup came up: the list stays empty and the caller's comparison fails.
        if (menu == nullptr) {
            return;
        }
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                items.append(action->text());
            }
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == pick) {
                action->trigger();
            }
        }
        // Ends the menu's loop even when no entry matched, or sendEvent would not return.
        menu->close();
    });
    // A point on the bare background; MovesByBackgroundLampsAndLabelsNotByButtons presses at the
    // same place. Over a child control the event would belong to that control.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(200, 290),
                            dlg.mapToGlobal(QPoint(200, 290)));
    QApplication::sendEvent(&dlg, &event);
    return items;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, ClosePathTest, ::testing::Values(
    ClosePathCase{"CloseButton", [](CStatusDlg& dlg) {
        QTest::mouseClick(dlg.Control(IDC_BTN_CLOSE), Qt::LeftButton);
    }},
    ClosePathCase{"ContextMenuClose", [](CStatusDlg& dlg) {
        EXPECT_EQ(ContextMenu(dlg, QStringLiteral("&Close")),
                  (QStringList{QStringLiteral("&History..."), QStringLiteral("Mi&nimize"),
                               QStringLiteral("&Close")}));
    }},
    ClosePathCase{"WindowManagerClose", [](CStatusDlg& dlg) {
        // Closes through the native window, as a request from the window manager does, instead of
        // calling the dialog's own close().
        dlg.windowHandle()->close();
    }}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(StatusWindowTest, TheIconComesOnceTheWindowHasPaintedAndDialogsShareIt) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    // The spy has to exist before show(), or a first paint that comes at once would be missed.
    QSignalSpy painted(&dlg, &CStatusDlg::firstPainted);
    dlg.show();
    // The count is looked at first, because wait() returns only for a further signal and would
    // time out if the single one had already come.
    ASSERT_TRUE(painted.count() > 0 || painted.wait(10000));
    ASSERT_TRUE(QTest::qWaitFor([&dlg] { return !dlg.windowIcon().isNull(); }, 10000));
    EXPECT_EQ(dlg.windowIcon().availableSizes().size(), AppIcon().availableSizes().size());
    QDialog child(&dlg);
    // Equal cache keys mean the child uses the very same icon data and not a second copy loaded
    // for it.
    EXPECT_EQ(child.windowIcon().cacheKey(), dlg.windowIcon().cacheKey());
}

// Minimised is not closed: polling has to go on, or notices would pile up in the socket until the
// window is restored.
TEST_F(StatusWindowTest, ContextMenuMinimizeKeepsThePollTimer) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    ContextMenu(dlg, QStringLiteral("Mi&nimize"));
    EXPECT_TRUE(dlg.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(dlg.IsPollTimerActive());
}

TEST_F(StatusWindowTest, ContextMenuOpensTheHistoryOverTheServicesFile) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    QString notice;
    // The text is read here because the dialog belongs to the window's handler and must not be
    // touched after that returns.
    m_modalAnswer = [&notice](QDialog& dialog) {
        notice = static_cast<CHistoryDlg&>(dialog).Notice();
        return int(QDialog::Rejected);
    };
    ContextMenu(dlg, QStringLiteral("&History..."));
    EXPECT_EQ(m_modals, QStringList{QStringLiteral("CHistoryDlg")});
    // No service here has written a history into this test's data directory.
    EXPECT_TRUE(notice.contains(QStringLiteral("no history yet"))) << notice.toStdString();
    EXPECT_TRUE(dlg.IsPollTimerActive());
}

// First the requests alone, then the reply that opens the dialog. Two requests belong to start-up,
// so the event log request is the third and the clearing one the fourth.
TEST_F(StatusWindowTest, EventLogRequestsNotifyAndClearAll) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);

    dlg.OnBtnEventLog();
    // Code 3 leads to no request and code 2 to the clearing one, so only four requests are counted
    // below.
    dlg.OnServiceNotify(3);  // nothing
    dlg.OnServiceNotify(2);
    service.WaitForRequests(4);
    EXPECT_EQ(service.Codes(), (std::vector<std::int32_t>{SVC_GET_SETTINGS, SVC_MONITOR_OPEN,
                                                          SVC_GET_EVENT_LOG,
                                                          SVC_CLEAR_EVENT_LOG}));
    // Asking for the log opens nothing yet; the dialog waits for the reply.
    EXPECT_TRUE(m_modals.isEmpty());

    // The dialog shows the window's list; its Clear All asks the service.
    const CEventList* shown = nullptr;
    m_modalAnswer = [&](QDialog& dialog) {
        auto& log = dynamic_cast<CEventLogDlg&>(dialog);
        // Kept as an address to show that the dialog works on the window's own list and not on a
        // copy.
        shown = log.m_pEvents;
        // Emitting the signal takes the place of the user's confirmed Clear All, without its
        // question box.
        emit log.clearAllConfirmed();
        return int(QDialog::Rejected);
    };
    pwtest::SendNotice(pwtest::EmptyEventLogReply());
    Tick();
    EXPECT_TRUE(m_modals.isEmpty());  // queued: not inside the drain
    QCoreApplication::processEvents();
    EXPECT_EQ(m_modals, QStringList{QStringLiteral("CEventLogDlg")});
    EXPECT_EQ(shown, &dlg.EventList());
    // The confirmed clearing sends the fifth request.
    service.WaitForRequests(5);
    EXPECT_EQ(service.Codes().back(), SVC_CLEAR_EVENT_LOG);
}

// An event log reply that answers no request of this window's (another
// account's request, a stray datagram) opens no window.
TEST_F(StatusWindowTest, EventLogReplyWithoutARequestOpensNothing) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    Start();
    for (int i = 0; i < 3; ++i) {
        pwtest::SendNotice(pwtest::EmptyEventLogReply());
    }
    // Makes sure a reply has arrived before the tick; a tick that found the socket empty would
    // prove nothing.
    ASSERT_TRUE(g_statusSocket->WaitReadable(std::chrono::seconds(5)));
    Tick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_modals.isEmpty());
}

// The service would drop this user's changes (here: root's service, judged
// for an account that is neither root nor in the group): each way to change
// something says so, with how to get the right, and sends nothing.
enum class Change { Settings, ClearAll, HostQuery };
// Pairs a test name with the way the user tries to change something; SaysWhyAndSendsNothing
// branches on `change`.
struct RefusedCase {
    const char* name;
    Change change;
};

// Adds two more process-wide hooks to the fixture: the account whose rights are judged, and the
// message box. Its texts join m_warnings without a caption, unlike those of the warning box.
class RefusedChangeTest : public StatusWindowTest,
                          public ::testing::WithParamInterface<RefusedCase> {
protected:
    void SetUp() override {
        StatusWindowTest::SetUp();
        SetChangeAccountForTesting(kNotAMember);
        SetMessageBoxHook([this](QWidget*, const QString& text) { m_warnings.append(text); });
    }
    void TearDown() override {
        // The added hooks are removed before the base class clears its own; left in place, they
        // would make later tests run as an account without rights.
        SetChangeAccountForTesting(std::nullopt);
        SetMessageBoxHook({});
        StatusWindowTest::TearDown();
    }
    // An account number for which the message has no name to show: the test expects the number
    // itself in "adduser 4321 pylonwatch".
    static constexpr uid_t kNotAMember = 4321;
};

// Settings and HostQuery both go through the settings dialog, ClearAll through the event log. In
// each case the user must be told how to get the right, and no changing request may leave the
// window.
TEST_P(RefusedChangeTest, SaysWhyAndSendsNothing) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);
    bool okEnabled = true;
    bool cleared = false;
    QString clearText;
    m_modalAnswer = [&](QDialog& dialog) {
        if (auto* settings = dynamic_cast<CSettingsDlg*>(&dialog)) {
            okEnabled = settings->Control(IDOK)->isEnabled();
            if (GetParam().change == Change::HostQuery) {
                settings->OnQuery();
            }
            settings->m_values.m_host = "10.1.2.3";
            return int(QDialog::Accepted);
        }
        auto& log = dynamic_cast<CEventLogDlg&>(dialog);
        log.m_fnMessageBox = [&](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                                 QMessageBox::StandardButtons) {
            clearText = text;
            // Even a Yes must not lead to clearAllConfirmed, so `cleared` stays false; the text of
            // the box is the refusal.
            return QMessageBox::Yes;
        };
        QObject::connect(&log, &CEventLogDlg::clearAllConfirmed, [&] { cleared = true; });
        log.OnClearAll();
        return int(QDialog::Rejected);
    };
    QString said;
    if (GetParam().change == Change::ClearAll) {
        dlg.OnBtnEventLog();
        pwtest::SendNotice(pwtest::EmptyEventLogReply());
        ASSERT_TRUE(g_statusSocket->WaitReadable(std::chrono::seconds(5)));
        Tick();
        QCoreApplication::processEvents();
        ASSERT_EQ(m_modals, QStringList{QStringLiteral("CEventLogDlg")});
        EXPECT_FALSE(cleared);
        said = clearText;
    } else {
        dlg.OnBtnSettings();
        ASSERT_FALSE(m_warnings.isEmpty());
        // The latest message counts, since opening the dialog and the refused change may each have
        // added one.
        said = m_warnings.last();
        EXPECT_FALSE(okEnabled) << "the dialog cannot be closed as if saved";
        EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("192.168.1.10"));
        EXPECT_EQ(TheSettingsRecord().hostAddress(), (std::array<std::uint8_t, 4>{192, 168, 1, 10}));
    }
    EXPECT_TRUE(said.contains(QStringLiteral("group pylonwatch"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("adduser 4321 pylonwatch"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("next login"))) << said.toStdString();
    // Gives a wrongly sent request time to reach the service before its list is searched; waiting
    // for a request that must not come is impossible.
    QTest::qWait(100);
    for (const std::int32_t code : service.Codes()) {
        EXPECT_NE(code, SVC_PUT_SETTINGS);
        EXPECT_NE(code, SVC_CLEAR_EVENT_LOG);
        EXPECT_NE(code, SVC_QUERY_HOSTS);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Changes, RefusedChangeTest, ::testing::Values(
    RefusedCase{"Settings",  Change::Settings},
    RefusedCase{"ClearAll",  Change::ClearAll},
    RefusedCase{"HostQuery", Change::HostQuery}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(StatusWindowTest, SettingsOkUpdatesRecordHostLineAndService) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);

    m_modalAnswer = [](QDialog& dialog) {
        auto& settings = dynamic_cast<CSettingsDlg&>(dialog);
        // The dialog opens with the values of the current record, here the host the service sent.
        EXPECT_EQ(settings.m_values.m_host, "192.168.1.10");
        settings.m_values.m_host = "10.1.2.3";
        return int(QDialog::Accepted);
    };
    dlg.OnBtnSettings();
    EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(dlg.Lines().last(), kStamp + QStringLiteral("connect to 10.1.2.3"));
    EXPECT_EQ(TheSettingsRecord().hostAddress(), (std::array<std::uint8_t, 4>{10, 1, 2, 3}));
    service.WaitForRequests(3);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const ServiceDatagram put(requests[2]);
    EXPECT_EQ(put.code(), SVC_PUT_SETTINGS);
    EXPECT_EQ(put.ReadByte(8 + 24), 10);
    EXPECT_EQ(put.ReadByte(8 + 27), 3);

    // Cancel changes and sends nothing.
    m_modalAnswer = [](QDialog& dialog) {
        dynamic_cast<CSettingsDlg&>(dialog).m_values.m_host = "10.9.9.9";
        return int(QDialog::Rejected);
    };
    dlg.OnBtnSettings();
    EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("10.1.2.3"));
    // Still the start-up line and the one from the accepted change.
    EXPECT_EQ(dlg.Lines().size(), 2);
    QTest::qWait(100);
    EXPECT_EQ(service.Requests().size(), 3u);
}

// The settings dialog's tips follow the source that the service's identity
// notice named: before any, and for each source.
TEST_F(StatusWindowTest, SettingsTipsFollowTheSourceTheServiceNamed) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);
    QString tip;
    m_modalAnswer = [&tip](QDialog& dialog) {
        auto& settings = dynamic_cast<CSettingsDlg&>(dialog);
        // The recorder does not execute the dialog, so its controls get their tips only through
        // this call.
        settings.OnInitDialog();
        tip = settings.Control(1034)->toolTip();
        return int(QDialog::Rejected);
    };
    const struct {
        std::optional<UpsSource> named;
        const char* says;
    } steps[] = {
        {std::nullopt, "With UPower as the service"},
        {UpsSource::UPower, "UPower cannot turn a UPS off: while the service watches"},
        {UpsSource::Nut, "upsd tells the UPS to turn its output off"},
    };
    for (const auto& step : steps) {
        // The first step sends nothing and so checks the tip for a service that has not named its
        // source yet.
        if (step.named) {
            pwtest::SendNotice(BuildIdentityNotice({*step.named, "ups1", "127.0.0.1", "", "Model"}));
            // Ticks until the notice has been taken in: opening the settings earlier would still
            // show the tip of the step before.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                Tick();
                return dlg.State().Identity().source == *step.named;
            }));
        }
        dlg.OnBtnSettings();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(step.says))) << tip.toStdString();
    }
}

// Separates the two kinds of closing. Esc gives Rejected and Enter Accepted, both with the poll
// timer still running, while the close button stops the timer.
TEST_F(StatusWindowTest, KeysTitleButtonsAndContextCloseTheWindow) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    {
        CStatusDlg& dlg = Start();
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_TRUE(dlg.IsPollTimerActive());
    }
    // Enter is the dialog's OK wherever the focus is: it presses no button,
    // and like Esc it leaves the poll timer to the window's end.
    for (const int focus : {IDC_BTN_ABOUT, IDC_BTN_CLOSE, IDC_LST_EVENTS}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Each round gets a new window, because the one before was closed by its key.
            CStatusDlg& dlg = Start();
            dlg.show();
            QApplication::setActiveWindow(&dlg);
            dlg.Control(focus)->setFocus();
            QTest::keyClick(dlg.Control(focus), key);
            QTest::qWait(50);
            // Had Enter pressed the focused About button, CAboutDlg would be recorded here.
            EXPECT_TRUE(m_modals.isEmpty()) << focus;
            EXPECT_FALSE(dlg.isVisible()) << focus;
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << focus;
            EXPECT_TRUE(dlg.IsPollTimerActive()) << focus;
        }
    }
    {
        CStatusDlg& dlg = Start();
        dlg.show();
        QTest::mouseClick(dlg.Control(IDC_BTN_MINIMIZE), Qt::LeftButton);
        EXPECT_TRUE(dlg.windowState() & Qt::WindowMinimized);
        EXPECT_TRUE(dlg.IsPollTimerActive());
        // Brought back from minimised before the close button is clicked.
        dlg.showNormal();
        QTest::mouseClick(dlg.Control(IDC_BTN_CLOSE), Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_FALSE(dlg.IsPollTimerActive());
    }
}

TEST_F(StatusWindowTest, MovesByBackgroundLampsAndLabelsNotByButtons) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    // The signal says that a move was begun. Counting it avoids relying on a window manager that
    // really moves the window, which the offscreen platform does not have.
    QSignalSpy moves(&dlg, &CStatusDlg::moveStarted);
    QTest::mousePress(&dlg, Qt::LeftButton, {}, QPoint(200, 290));
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, QPoint(200, 290));
    EXPECT_EQ(moves.count(), 1);
    for (int id : {IDC_LAMP_CONNECTION, IDC_LBL_HOST}) {
        QTest::mousePress(dlg.Control(id), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(dlg.Control(id), Qt::LeftButton, {}, QPoint(3, 3));
    }
    // One from the background plus one each from the lamp and the label.
    EXPECT_EQ(moves.count(), 3);
    // The list's lines lie in its viewport, which is what a press there hits.
    auto* list = qobject_cast<QAbstractScrollArea*>(dlg.Control(IDC_LST_EVENTS));
    for (QWidget* target : {dlg.Control(IDC_BTN_SETTINGS), dlg.Control(IDC_BTN_CLOSE),
                            list->viewport()}) {
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(3, 3));
        // Still 3: a press on a button or in the list is meant for that control and must not drag
        // the window.
        EXPECT_EQ(moves.count(), 3) << target->objectName().toStdString();
    }
}

TEST_F(StatusWindowTest, KeyboardTabsThroughTheControlsAndSpacePressesAButton) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // Template order; lamps and labels take no focus; the last wraps round.
    const int order[] = {IDC_BTN_SETTINGS, IDC_BTN_CLOSED_FILES, IDC_BTN_ABOUT, IDC_LST_EVENTS,
                         IDC_BTN_MINIMIZE, IDC_BTN_CLOSE,        IDC_BTN_EVENT_LOG,
                         IDC_BTN_SETTINGS};
    for (int id : order) {
        ASSERT_EQ(QApplication::focusWidget(), dlg.Control(id)) << id;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    dlg.Control(IDC_BTN_ABOUT)->setFocus();
    // Space presses the focused button, unlike Enter, which closes the window.
    QTest::keyClick(dlg.Control(IDC_BTN_ABOUT), Qt::Key_Space);
    EXPECT_EQ(m_modals, QStringList{QStringLiteral("CAboutDlg")});
}

// The name must be the label's current text and the description what that text stands for;
// "01:02:05" alone would tell a listener nothing. No battery notice is sent, so its label reads
// "Battery Normal".
TEST_F(StatusWindowTest, LabelsTellScreenReadersTheirTextAndWhatItIs) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    dlg.show();
    pwtest::SendNotice(pwtest::ConnectionNotice(1));
    pwtest::SendNotice(pwtest::EventNotice(EVT_AC_FAILURE));
    pwtest::SendNotice(pwtest::CountdownNotice(3725));
    Tick();
    const struct {
        int id;
        const char* name;
        const char* description;
    } labels[] = {{IDC_LBL_HOST, "192.168.1.10", "Host address"},
                  {IDC_LBL_AC, "AC Failure", "AC power"},
                  {IDC_LBL_BATTERY, "Battery Normal", "Battery"},
                  {IDC_LBL_COUNTDOWN, "01:02:05", "Time to shutdown"}};
    for (const auto& label : labels) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(dlg.Control(label.id));
        ASSERT_NE(accessible, nullptr) << label.id;
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), label.name) << label.id;
        EXPECT_EQ(accessible->text(QAccessible::Description).toStdString(), label.description)
            << label.id;
    }
}

// In low colour hiding the label is not enough, as the window paints the lamps itself. The test
// looks at both the reported picture number and the pixels, in three states: before a connection,
// connected, and with the UPS lost.
TEST_F(StatusWindowTest, LowColourPaintsNoHiddenLamp) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start(kSkins[2]);
    dlg.show();
    // The AC lamp's place shows the low-colour picture exactly when painted.
    const QImage acNormal = LoadBitmapImage(234);
    // Cuts the lamp's place out of a fresh grab each time it is called, so the same check serves
    // before, during and after the lamp is shown.
    const auto acPictureShown = [&] {
        const QImage shot = dlg.grab().toImage().copy(
            QRect(dlg.LampOrigin(IDC_LAMP_AC), acNormal.size()));
        return SameImage(shot, acNormal);
    };
    const int hideable[] = {IDC_LAMP_AC, IDC_LAMP_BATTERY, IDC_LAMP_COUNTDOWN};
    for (int id : hideable) {
        EXPECT_EQ(dlg.PaintedLampBitmap(id), 0) << id;
    }
    EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_CONNECTION), 239);
    EXPECT_FALSE(acPictureShown());

    pwtest::SendNotice(pwtest::ConnectionNotice(1));
    pwtest::SendNotice(pwtest::CountdownNotice(60));
    Tick();
    // The connection brings up the AC and battery lamps in their normal state, the countdown
    // notice its own lamp.
    EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_AC), 234);
    EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_BATTERY), 236);
    EXPECT_EQ(dlg.PaintedLampBitmap(IDC_LAMP_COUNTDOWN), 229);
    EXPECT_TRUE(acPictureShown());

    pwtest::SendNotice(pwtest::EventNotice(EVT_UPS_LOST));
    Tick();
    // The connection to the service still stands, so the lamps are gone because of the lost UPS
    // and not for the reason tested elsewhere, a lost connection.
    ASSERT_TRUE(dlg.State().m_bConnected);
    for (int id : hideable) {
        EXPECT_EQ(dlg.PaintedLampBitmap(id), 0) << id;
    }
    EXPECT_FALSE(acPictureShown());
}

TEST_F(StatusWindowTest, EventListScrollsByItsArrows) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    dlg.show();
    // More lines than the list can show, so that there is something to scroll.
    for (int i = 0; i < 30; ++i) {
        dlg.AppendLine("06/3/7 14:05:09 line " + std::to_string(i));
    }
    QCoreApplication::processEvents();
    auto* events = qobject_cast<CScrollListBox*>(dlg.Control(IDC_LST_EVENTS));
    QScrollBar* bar = events->verticalScrollBar();
    // Appending keeps the newest line in view. The clicks below start from there, where one step
    // up is possible.
    ASSERT_EQ(bar->value(), bar->maximum());
    // Filled by hand because QScrollBar's own method for it is protected. The style needs range,
    // position and steps to tell where the arrow buttons are.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const auto arrow = [&](QStyle::SubControl which) {
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, which, bar);
    };
    const QRect up = arrow(QStyle::SC_ScrollBarSubLine);
    const QRect down = arrow(QStyle::SC_ScrollBarAddLine);
    ASSERT_GE(up.height(), 8);
    ASSERT_GE(down.height(), 8);
    EXPECT_LE(bar->width(), 12);  // slim
    // Each button shows a triangle in the bar's text colour, its point
    // towards where it scrolls: the arrow's rows widen away from the point.
    const QImage shot = bar->grab().toImage();
    const QColor ink = bar->palette().color(QPalette::WindowText);
    // Gives the number of pixels in the arrow's colour for each row of a button, from top to
    // bottom, without the rows that have none. Widths such as 1, 3, 5 are a triangle pointing up,
    // 5, 3, 1 one pointing down.
    const auto rowWidths = [&](const QRect& button) {
        std::vector<int> widths;
        for (int y = button.top(); y <= button.bottom(); ++y) {
            int width = 0;
            for (int x = button.left(); x <= button.right(); ++x) {
                width += shot.pixelColor(x, y) == ink ? 1 : 0;
            }
            if (width > 0) {
                widths.push_back(width);
            }
        }
        return widths;
    };
    const std::vector<int> upRows = rowWidths(up);
    const std::vector<int> downRows = rowWidths(down);
    ASSERT_GE(upRows.size(), 3u);
    ASSERT_GE(downRows.size(), 3u);
    // The up arrow is narrow at the top and the down arrow narrow at the bottom.
    EXPECT_LT(upRows.front(), upRows.back());
    EXPECT_GT(downRows.front(), downRows.back());
    const int bottom = bar->value();
    QTest::mouseClick(bar, Qt::LeftButton, {}, up.center());
    // One click moves by a single line, and the click on the other arrow takes it back.
    EXPECT_EQ(bar->value(), bottom - 1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, down.center());
    EXPECT_EQ(bar->value(), bottom);
}

// Another program holds the status port: the window listens on a port the
// kernel gives it, says so in a line, asks for its settings and announces
// itself from there, and hears the service there; the holder gets nothing.
TEST_F(StatusWindowTest, HeldStatusPortGivesWayToAPortOfItsOwn) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    // The status socket is global and outlives the window, so both have to go before another
    // socket can bind the port.
    m_dlg.reset();
    g_statusSocket.reset();  // the last window's
    auto holder = std::make_unique<UdpSocket>();
    ASSERT_TRUE(holder->Bind(STATUS_PORT, INADDR_LOOPBACK));
    CStatusDlg& dlg = Start();
    EXPECT_TRUE(m_warnings.isEmpty()) << m_warnings.join(QStringLiteral("; ")).toStdString();
    // Read from the socket, as the kernel chose the number; the expected line below is built with
    // it.
    const std::uint16_t own = g_statusSocket->LocalPort();
    ASSERT_NE(own, STATUS_PORT);
    ASSERT_GE(dlg.Lines().size(), 2);
    // The line about the port comes before the one about the host, because the socket is needed
    // before the settings can be asked for.
    EXPECT_EQ(dlg.Lines()[0], kStamp + QStringLiteral("port 13995 held by another program; "
                                                      "listening on port %1")
                                           .arg(own));
    EXPECT_EQ(dlg.Lines()[1], kStamp + QStringLiteral("connect to 192.168.1.10"));
    EXPECT_EQ(LabelText(IDC_LBL_HOST), QStringLiteral("192.168.1.10"));
    service.WaitForRequests(2);
    EXPECT_EQ(service.Codes(), (std::vector<std::int32_t>{SVC_GET_SETTINGS, SVC_MONITOR_OPEN}));
    service.SendToStatus(pwtest::ConnectionNotice(1));
    service.SendToStatus(pwtest::EventNotice(EVT_AC_FAILURE));
    ASSERT_TRUE(g_statusSocket->WaitReadable(std::chrono::seconds(5)));
    Tick();
    EXPECT_EQ(dlg.Lines().last(), kStamp + QStringLiteral("AC Failure"));
    EXPECT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Failure"));
    // A wait of zero only looks: none of the service's datagrams may have gone to the program on
    // the classic port.
    EXPECT_FALSE(holder->WaitReadable(std::chrono::microseconds(0)));
}

// Another account holds the service port (a low-uid system account, as a
// www-data process could): the window sends it nothing at all, and its
// start-up warning names that account.
TEST_F(StatusWindowTest, AServicePortHolderNotBelievedIsAskedNothingAndNamed) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a socket of another account needs root";
    }
    // The holder has to be there before Start, because the window judges the port's owner as it
    // starts.
    AccountSocket wwwData(33, 33, AccountSocket::Kind::Udp, SERVICE_PORT);
    ASSERT_TRUE(wwwData.IsOpen());
    CStatusDlg& dlg = Start();
    // A request by the user must be held back too, not only those of start-up.
    dlg.OnBtnEventLog();
    Tick();
    ASSERT_EQ(m_warnings.size(), 1);
    EXPECT_TRUE(m_warnings[0].contains(QStringLiteral("initialization failed")));
    EXPECT_TRUE(m_warnings[0].contains(QStringLiteral("(uid 33)"))) << m_warnings[0].toStdString();
    QTest::qWait(100);
    // Looks at the holder's own socket, so a request sent by any route would be found.
    EXPECT_EQ(wwwData.Waiting(), 0U) << "a request reached the holder";
}

// A window on a port of its own is known to the service only by its
// announcement: a service that starts again (a new socket on 13012) is
// told where the window listens at the next tick, once.
TEST_F(StatusWindowTest, AWindowOnItsOwnPortAnnouncesItselfToARestartedService) {
    m_dlg.reset();
    g_statusSocket.reset();
    // Stays bound for the whole test and so keeps the window on a port of its own.
    UdpSocket holder;
    ASSERT_TRUE(holder.Bind(STATUS_PORT, INADDR_LOOPBACK));
    std::uint16_t own = 0;
    {
        FakeService first(pwtest::RecordWithHost(192, 168, 1, 10));
        Start();
        own = g_statusSocket->LocalPort();
        first.WaitForRequests(2);
        Tick();  // the same service: nothing more
        QTest::qWait(100);
        // A tick with the same service socket sends no second announcement.
        EXPECT_EQ(first.Codes(), (std::vector<std::int32_t>{SVC_GET_SETTINGS, SVC_MONITOR_OPEN}));
    }
    Tick();  // no service now: nothing to tell
    FakeService second(pwtest::RecordWithHost(192, 168, 1, 10));
    // The first of these ticks meets the new socket and announces the window, the second must stay
    // silent.
    Tick();
    Tick();
    second.WaitForRequests(1);
    QTest::qWait(100);
    // Only the announcement is repeated. The settings are not asked for again.
    EXPECT_EQ(second.Codes(), std::vector<std::int32_t>{SVC_MONITOR_OPEN});
    second.SendToStatus(pwtest::EventNotice(EVT_AC_FAILURE));
    ASSERT_TRUE(g_statusSocket->WaitReadable(std::chrono::seconds(5)));
    // The window kept its port through the restart, so the port it announced is still the right
    // one.
    EXPECT_EQ(g_statusSocket->LocalPort(), own);
    Tick();
    EXPECT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Failure"));
}

// Junk floods the status port between two ticks while the socket's own
// buffer is what an ordinary process gets on a stock system (a few hundred
// datagrams): the real notices sent among it are all handled at the tick.
TEST_F(StatusWindowTest, RealNoticesOutlastAFloodOfJunk) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    const int stockBuffer = 212992;
    // Set after Start so that it replaces whatever size the window gave its socket; the test must
    // not pass merely because of a large buffer.
    ASSERT_EQ(setsockopt(g_statusSocket->fd(), SOL_SOCKET, SO_RCVBUF, &stockBuffer,
                         sizeof stockBuffer),
              0);
    // Shared between the two threads, hence atomic. The flood thread holds a reference to it and
    // is joined before it goes out of scope.
    std::atomic<bool> done{false};
    std::thread flood([&done] {
        UdpSocket flooder;
        // Small junk, as small as a notice: the space a full buffer leaves
        // is then too small for the notice as well.
        std::vector<std::uint8_t> junk(16, 0x77);
        const std::vector<std::uint8_t> real[] = {pwtest::ConnectionNotice(1),
                                                  pwtest::EventNotice(EVT_AC_FAILURE),
                                                  pwtest::CountdownNotice(3725)};
        for (int i = 0; i < 3000; ++i) {
            flooder.SendTo(junk, "127.0.0.1", STATUS_PORT);
            // True at i = 999, 1999 and 2999, where i / 1000 gives 0, 1 and 2: one real notice
            // after each thousand datagrams of junk, the last at the very end.
            if (i % 1000 == 999) {
                pwtest::SendNotice(real[i / 1000]);
            }
            // Ten datagrams and then 4 ms of rest, so the 3000 take a little over a second.
            if (i % 10 == 9) {  // some 2,500 a second
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        }
        done = true;
    });
    // Waiting this way keeps the event loop running, so the window can empty its socket during the
    // flood although no Tick is called. A plain join here would block it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    flood.join();
    Tick();
    const QStringList lines = dlg.Lines();
    // The start-up line and the two notices that write one; the junk leaves no line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], kStamp + QStringLiteral("192.168.1.10 connected"));
    EXPECT_EQ(lines[2], kStamp + QStringLiteral("AC Failure"));
    EXPECT_EQ(LabelText(IDC_LBL_COUNTDOWN), QStringLiteral("01:02:05"));
}

// However many event log replies come while its window is open, no second
// window opens above it; once it closes, the newest reply that says
// something new opens it once more, and replies equal to the one shown none.
TEST_F(StatusWindowTest, OneEventLogWindowAtATime) {
    FakeService service(pwtest::RecordWithHost(127, 0, 0, 1));
    CStatusDlg& dlg = Start();
    int depth = 0;
    int deepest = 0;
    // Differs from the empty reply by one extra byte, which is enough for it to count as something
    // new.
    std::vector<std::uint8_t> newer = pwtest::EmptyEventLogReply();
    newer.push_back(0);  // bytes behind the image: a different reply
    m_modalAnswer = [&](QDialog&) {
        // Counts how many dialogs are running inside one another; the second would be one opened
        // from the first one's event handling.
        deepest = std::max(deepest, ++depth);
        // m_modals already holds the dialog being run, so size 1 is the first window. While it is
        // open come 100 replies equal to the one shown and then a newer one, which must wait until
        // it closes.
        if (m_modals.size() == 1) {
            for (int i = 0; i < 100; ++i) {
                pwtest::SendNotice(pwtest::EmptyEventLogReply());
            }
            pwtest::SendNotice(newer);
            Tick();
            QCoreApplication::processEvents();
        } else if (m_modals.size() == 2) {
            // The second window shows the newer reply, so 50 more of the same must not bring up a
            // third.
            for (int i = 0; i < 50; ++i) {
                pwtest::SendNotice(newer);
            }
            Tick();
            QCoreApplication::processEvents();
        }
        --depth;
        return int(QDialog::Rejected);
    };
    // Two requests of the window's own: two windows at most.
    dlg.OnBtnEventLog();
    dlg.OnBtnEventLog();
    pwtest::SendNotice(pwtest::EmptyEventLogReply());
    pwtest::SendNotice(pwtest::EmptyEventLogReply());
    Tick();
    // Opening is queued, and closing one window may queue the next, so several rounds are needed
    // to see them all.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(m_modals, (QStringList{QStringLiteral("CEventLogDlg"), QStringLiteral("CEventLogDlg")}));
}

// Notices, event log replies and close commands count only from a socket of
// this account (root here) or root: `nobody`'s (a child that dropped its ids)
// and a socket closed before the window looked leave the window as it was.
enum class NoticeSender { OwnAccount, Nobody, Closed };
// `obeyed` is the expected outcome; the test has one set of checks for each value.
struct NoticeSenderCase {
    const char* name;
    NoticeSender sender;
    bool obeyed;
};

class NoticeSenderTest : public StatusWindowTest,
                         public ::testing::WithParamInterface<NoticeSenderCase> {};

// Sends the same five notices from each kind of sender. One of each sort is among them, so a check
// missing for a single sort would show.
TEST_P(NoticeSenderTest, OnlyBelievedSendersChangeTheWindow) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    const std::vector<std::uint8_t> notices[] = {
        pwtest::ConnectionNotice(1), pwtest::EventNotice(EVT_AC_FAILURE),
        pwtest::CountdownNotice(60), pwtest::EmptyEventLogReply(), pwtest::CloseMonitorNotice()};
    std::unique_ptr<AccountSocket> nobody;
    std::optional<UdpSocket> own;
    // Without a pending request the reply would be ignored from anyone, and the refused cases
    // would prove nothing about the sender.
    dlg.OnBtnEventLog();  // the event log reply answers the window's own request
    if (GetParam().sender == NoticeSender::Nobody) {
        nobody = std::make_unique<AccountSocket>(AccountSocket::NobodyUid(),
                                                 AccountSocket::NobodyGid(), AccountSocket::Kind::Udp);
    } else {
        own.emplace();
    }
    for (const auto& notice : notices) {
        if (nobody) {
            ASSERT_TRUE(nobody->SendTo(notice, STATUS_PORT));
        } else {
            ASSERT_TRUE(own->SendTo(notice, "127.0.0.1", STATUS_PORT));
        }
    }
    ASSERT_TRUE(g_statusSocket->WaitReadable(std::chrono::seconds(5)));
    if (GetParam().sender == NoticeSender::Closed) {
        // The datagrams are already queued at the window, but their sender's socket no longer
        // exists, so its owner cannot be looked up any more.
        own->Close();  // before the window reads: its tick comes only now
    }
    Tick();
    QCoreApplication::processEvents();
    if (GetParam().obeyed) {
        // The start-up line, the connection and the AC failure.
        EXPECT_EQ(dlg.Lines().size(), 3);
        EXPECT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Failure"));
        EXPECT_EQ(m_modals, QStringList{QStringLiteral("CEventLogDlg")});
        EXPECT_TRUE(g_hQuitEvent->IsSet());
    } else {
        EXPECT_EQ(dlg.Lines(), QStringList{kStamp + QStringLiteral("connect to 192.168.1.10")});
        EXPECT_TRUE(m_modals.isEmpty());
        EXPECT_FALSE(g_hQuitEvent->IsSet());
        // The countdown notice is checked through its lamp, as it would write no line.
        EXPECT_FALSE(dlg.Control(IDC_LAMP_COUNTDOWN)->isVisibleTo(&dlg));
    }
}

// clang-format off
const NoticeSenderCase kNoticeSenders[] = {
    {"OwnAccount", NoticeSender::OwnAccount, true},
    {"Nobody",     NoticeSender::Nobody,     false},
    {"Closed",     NoticeSender::Closed,     false},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Senders, NoticeSenderTest, ::testing::ValuesIn(kNoticeSenders),
                         [](const auto& info) { return std::string(info.param.name); });

// Notices the kernel dropped for a full socket: the window writes that
// notices were lost, asks the service for its whole state again, and then
// shows exactly the answer, although the notice that ended the AC failure
// was among those lost.
TEST_F(StatusWindowTest, LostNoticesAreFollowedByTheServicesWholeState) {
    FakeService service(pwtest::RecordWithHost(192, 168, 1, 10));
    CStatusDlg& dlg = Start();
    service.WaitForRequests(2);
    pwtest::SendNotice(pwtest::ConnectionNotice(1));
    pwtest::SendNotice(pwtest::EventNotice(EVT_AC_FAILURE));
    pwtest::SendNotice(pwtest::CountdownNotice(300));
    Tick();
    // The state that must be corrected later: should the end of the failure be lost unnoticed,
    // this label would stay wrong.
    ASSERT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Failure"));

    // Set only now, so that the three notices above still went through the larger buffer.
    const int smallest = 1;  // the kernel raises it to its minimum
    ASSERT_EQ(setsockopt(g_statusSocket->fd(), SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest),
              0);
    // The AC failure ended among what was lost: only the battery notices
    // that came before it fit the socket.
    for (int i = 0; i < 300; ++i) {
        pwtest::SendNotice(pwtest::EventNotice(EVT_BATTERY_LOW));
    }
    pwtest::SendNotice(pwtest::EventNotice(EVT_AC_NORMAL));
    Tick();
    EXPECT_EQ(dlg.Lines().last(), kStamp + QStringLiteral("notices were lost"));
    service.WaitForRequests(3);
    // The announcement doubles as the request for the whole state; there is no separate code for
    // it.
    EXPECT_EQ(service.Codes().back(), SVC_MONITOR_OPEN);

    // Still losing at the next tick: asked again, but no second line.
    const int linesAfterLoss = dlg.Lines().size();
    for (int i = 0; i < 300; ++i) {
        pwtest::SendNotice(pwtest::EventNotice(EVT_BATTERY_LOW));
    }
    Tick();
    service.WaitForRequests(4);
    EXPECT_EQ(service.Codes().back(), SVC_MONITOR_OPEN);
    // The second loss is not reported again. The one new line is the battery's: the state was
    // cleared at the first loss, so a low battery counts as news once more.
    EXPECT_EQ(dlg.Lines().size(), linesAfterLoss + 1) << "the battery line after the reset only";

    // The answer: connected, nothing else in force.
    service.SendToStatus(pwtest::ConnectionNotice(1));
    Tick();
    EXPECT_EQ(LabelText(IDC_LBL_AC), QStringLiteral("AC Normal"));
    EXPECT_EQ(LabelText(IDC_LBL_BATTERY), QStringLiteral("Battery Normal"));
    EXPECT_FALSE(dlg.Control(IDC_LAMP_COUNTDOWN)->isVisibleTo(&dlg));
    // The state behind the labels is checked too, so that a label put right over a stale flag
    // would be caught.
    EXPECT_FALSE(dlg.State().m_bAcFailure);
    EXPECT_FALSE(dlg.State().m_bBatteryLow);
    EXPECT_EQ(dlg.Lines().size(), linesAfterLoss + 1) << "the answer writes no line";
}

}  // namespace
