/*
 * Drives the settings dialog through clicks and key presses and checks what it shows, greys,
 * refuses and hands back. A shared fixture owns the dialog and replaces its message box and file
 * chooser with recording hooks, so no modal window waits for a user. Most tests fill a
 * SettingsValues, pass it to Open, act on controls by their template id, then read result() and
 * m_values. Table-driven tests derive from the fixture and take one struct per row. The round-trip
 * test at the end builds its own dialog, turns a settings record into values, sends them through
 * OK and compares the record byte for byte.
 */
#include "dialogs/CSettingsDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QToolTip>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dialogs/CUpDownCtrl.h"
#include "dialogs/DialogSeams.h"
#include "dialogs/SettingsValues.h"
#include "link/SettingsRecord.h"
#include "res/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "tests/dialogs/ClippedTexts.h"
#include "tests/support/TempDir.h"

namespace {

// Every control the enable rules name, and the ones they must leave alone.
const QList<int> kRuleControls = {1034, 1056, 1027, 1017, 1021, 1023, 1086, 1084, 1085,
                                  1081, 1082, 1083, 1057, 1003, 1079, 1080, 1039};
// The shutdown box 1028 is in neither this list nor the one above: it drives the rules, so a test
// clicks it and does not ask whether it is enabled.
const QList<int> kNeverTouched = {1087, 1076, 1004, IDOK, IDCANCEL};
// Greyed whatever the boxes say: nothing here uses the community name.
const QList<int> kAlwaysGreyed = {1078, 1018};

// Types text one key at a time, also characters that have no key of their own.
void TypeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        // The character travels only in the event's text, with Key_unknown as its key, so a letter
        // such as é can be sent without a key code. sendEvent delivers before it returns, which is
        // why an event on the stack will do. No release follows the press.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

// A starting set that passes each check OK makes: 5 lies in 0 to 2880, 2 in 0 to 600 and 3 in 1 to
// 120. Turning the UPS off and running a program are not set here, so a test that needs the delay
// box or the path field live must switch them on first.
SettingsValues ValidValues() {
    SettingsValues v;
    v.m_acFailMinutes = 5;
    v.m_batteryLowMinutes = 2;
    v.m_notifyMinutes = 3;
    v.m_shutdownWindows = true;
    v.m_host = "192.168.0.10";
    v.m_communityName = "public";
    v.m_upsOffDelayIndex = 4;
    return v;
}

// GoogleTest builds a new fixture for each test, so each starts with a fresh dialog, an empty
// message list and no chosen file. Controls exist as soon as the dialog is constructed; their
// values arrive with Open.
class SettingsDlg : public testing::Test {
protected:
    void SetUp() override {
        // Both hooks capture this, so they must not outlive the fixture. Tests that expect no
        // message check that the list stayed empty.
        SetMessageBoxHook([this](QWidget*, const QString& text) { m_messages << text; });
        SetOpenFileHook([this](QWidget*, const OpenFileRequest& request) {
            m_requests.push_back(request);
            // Read when Browse is clicked, not when the hook is set, so a test may change its
            // answer between two clicks.
            return m_chosenFile;
        });
    }
    void TearDown() override {
        // Clearing the hooks here, while the members still exist, keeps a later test from calling
        // into a destroyed fixture.
        SetMessageBoxHook({});
        SetOpenFileHook({});
    }

    // Shown on the offscreen platform, so clicks reach the controls.
    void Open(const SettingsValues& values) {
        // The values go in before show(), because tests expect the controls to hold them as soon
        // as Open returns. show() does not block as exec() would, so the test goes on and reads
        // result() itself.
        m_dlg.m_values = values;
        m_dlg.show();
    }
    // The three casts give null when the id belongs to another kind of widget, and callers
    // dereference the result at once. Pass only ids of the matching kind.
    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(m_dlg.Control(id)); }
    QCheckBox* Check(int id) { return qobject_cast<QCheckBox*>(m_dlg.Control(id)); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(m_dlg.Control(id)); }
    // A click on a greyed control is sent as well but has no effect; several tests rely on that.
    void Click(int id) { QTest::mouseClick(m_dlg.Control(id), Qt::LeftButton); }
    // Returns a set, so a comparison ignores order and a failure shows each id that is enabled by
    // mistake or missing. Controls outside kRuleControls are not reported.
    QSet<int> EnabledRuleControls() {
        QSet<int> enabled;
        for (const int id : kRuleControls) {
            if (m_dlg.Control(id)->isEnabled()) {
                enabled.insert(id);
            }
        }
        return enabled;
    }

    CSettingsDlg m_dlg;
    QStringList m_messages;
    std::vector<OpenFileRequest> m_requests;
    // What the file chooser answers next. Empty, as at the start, stands for a cancelled choice.
    QString m_chosenFile;
};

// Compares the dialog with its template before it is shown. Sizes and positions are converted with
// the units of the dialog's own font, so the test holds no pixel numbers and works with whatever
// font the machine has.
TEST_F(SettingsDlg, BuiltFromItsTemplateWithEveryText) {
    const DialogTemplate* t = FindDialogTemplate(IDD_SETTINGS);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(m_dlg.windowTitle(), QStringLiteral("Settings"));
    const DialogBaseUnits base = BaseUnitsForFont(m_dlg.font());
    EXPECT_EQ(m_dlg.size(), DialogSizeToPixels(t->cx, t->cy, base));
    for (const ControlTemplate& c : t->controls) {
        // Static controls share this one id by convention, so looking it up could not tell them
        // apart.
        if (c.id == IDC_STATIC) {
            continue;
        }
        QWidget* w = m_dlg.Control(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        const QString text = QString::fromUtf8(c.text);
        // Edits and the combo box match none of the three casts: their template text is not
        // compared, only their position.
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_EQ(b->text(), text) << c.id;
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text(), text) << c.id;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_EQ(g->title(), text) << c.id;
        }
        if (c.kind != ControlKind::UpDown) {  // placed beside its buddy instead
            EXPECT_EQ(w->pos(), DialogUnitsToPixels(c.rect, base).topLeft()) << c.id;
        }
    }
    EXPECT_TRUE(Button(IDOK)->isDefault());
    // Closed, the delay box is one line high, not as tall as its open list.
    EXPECT_LT(m_dlg.m_cboUpsOffDelay->height(), 2 * Edit(1017)->height());
}

// Comparing with an empty list rather than checking a count makes a failure print the texts that
// were cut off.
TEST_F(SettingsDlg, EveryTextFitsWithThisMachinesFont) {
    Open(ValidValues());
    EXPECT_EQ(ClippedTexts(&m_dlg), QStringList{});
}

// The edit gives up room for its arrows: the pair together fills the rectangle the template gives
// the edit alone. QRect::right() is the last pixel inside, so right() + 1 means that the arrows
// begin directly beside the edit, with no gap and no overlap.
TEST_F(SettingsDlg, UpDownsSitAtTheRightEdgeOfTheirBuddies) {
    const DialogBaseUnits base = BaseUnitsForFont(m_dlg.font());
    const DialogTemplate* t = FindDialogTemplate(IDD_SETTINGS);
    for (const auto& [spin, buddyId] : {std::pair{m_dlg.m_spnAcFail, 1017},
                                        {m_dlg.m_spnBatteryLow, 1021},
                                        {m_dlg.m_spnNotify, 1023}}) {
        const QRect templated = DialogUnitsToPixels(t->Find(buddyId)->rect, base);
        EXPECT_EQ(spin->Buddy(), Edit(buddyId));
        EXPECT_EQ(spin->geometry().left(), Edit(buddyId)->geometry().right() + 1);
        EXPECT_EQ(spin->geometry().right(), templated.right());
        EXPECT_EQ(spin->geometry().top(), templated.top());
    }
}

// Sets the boxes that ValidValues leaves out, so that each of the five check boxes is expected
// ticked; 1028 is ticked through m_shutdownWindows from ValidValues. Delay index 17 is the last of
// 18 entries and shows "600".
TEST_F(SettingsDlg, OpensWithTheValuesInTheirControls) {
    SettingsValues v = ValidValues();
    v.m_broadcastWarnings = true;
    v.m_autoSaveFiles = true;
    v.m_turnOffUps = true;
    v.m_runProgram = true;
    v.m_runProgramPath = "/opt/ups/before-shutdown.sh";
    v.m_upsOffDelayIndex = 17;
    Open(v);
    EXPECT_EQ(Edit(1017)->text(), QStringLiteral("5"));
    EXPECT_EQ(Edit(1021)->text(), QStringLiteral("2"));
    EXPECT_EQ(Edit(1023)->text(), QStringLiteral("3"));
    EXPECT_EQ(Edit(1018)->text(), QStringLiteral("public"));
    EXPECT_EQ(Edit(1057)->text(), QStringLiteral("/opt/ups/before-shutdown.sh"));
    EXPECT_EQ(m_dlg.m_edtHost->text(), QStringLiteral("192.168.0.10"));
    for (const int id : {1087, 1028, 1027, 1034, 1056}) {
        EXPECT_TRUE(Check(id)->isChecked()) << id;
    }
    ASSERT_EQ(m_dlg.m_cboUpsOffDelay->count(), 18);
    EXPECT_EQ(m_dlg.m_cboUpsOffDelay->itemText(0), QStringLiteral("12"));
    EXPECT_EQ(m_dlg.m_cboUpsOffDelay->currentText(), QStringLiteral("600"));
    EXPECT_EQ(m_dlg.m_spnAcFail->Upper(), 2880);
    EXPECT_EQ(m_dlg.m_spnBatteryLow->Upper(), 600);
    EXPECT_EQ(m_dlg.m_spnNotify->Lower(), 1);
    EXPECT_EQ(m_dlg.m_spnNotify->Upper(), 120);
}

// An index put into the dialog, the text the closed box then shows, and the index OK returns. -1
// means no selection, as in QComboBox. The list runs from 0 to 17, so 20 selects nothing, shows an
// empty box and comes back as -1 rather than as 20.
struct DelayCase {
    const char* name;
    std::int32_t index;
    const char* shown;
    std::int32_t sentBack;
};

const DelayCase kDelays[] = {
    {"First", 0, "12", 0},
    {"Last", 17, "600", 17},
    {"None", -1, "", -1},
    {"OutsideTheListOpensEmpty", 20, "", -1},
};

class SettingsDelay : public SettingsDlg, public testing::WithParamInterface<DelayCase> {};

TEST_P(SettingsDelay, UnchangedDelaySelectionGoesBack) {
    SettingsValues v = ValidValues();
    v.m_upsOffDelayIndex = GetParam().index;
    // Together with the shutdown box, which ValidValues sets, this makes the delay box live.
    v.m_turnOffUps = true;
    Open(v);
    EXPECT_EQ(m_dlg.m_cboUpsOffDelay->currentText(), QString::fromUtf8(GetParam().shown));
    Click(IDOK);
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_dlg.m_values.m_upsOffDelayIndex, GetParam().sentBack);
}

// The lambda names each case after its row. GoogleTest accepts only letters, digits and
// underscores in these names and wants them unique, so a new row needs a name of that form. The
// same holds for the other tables.
INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsDelay, testing::ValuesIn(kDelays),
                         [](const auto& info) { return info.param.name; });

// Keys pressed in the delay box, which opens on entry 4 ("36"); what the box
// then shows, and what Return in it (OK) sends: always the same entry.
struct DelayKeysCase {
    const char* name;
    const char* typed;  // text typed into the box first
    // Pressed after the typed text. An empty typed string and an empty list each send nothing, so
    // a row can use either or both.
    std::vector<Qt::Key> keys;
    const char* shown;
    std::int32_t sent;
};

// GoogleTest finds this function through the type's namespace and prints the row's name in its
// output instead of the raw contents of the struct.
void PrintTo(const DelayKeysCase& c, std::ostream* os) {
    *os << c.name;
}

// Typing drops the selection even when the text equals an entry, as "120" shows. Down moves from
// entry 4 to 5 ("42"); after typing "9" nothing is selected, so Down goes from -1 to entry 0
// ("12").
const DelayKeysCase kDelayKeys[] = {
    {"TypingAnEntrysTextClearsTheSelection", "120", {}, "", -1},
    {"TypingOtherTextClearsTheSelection", "abc", {}, "", -1},
    {"BackspaceClearsTheSelection", "", {Qt::Key_Backspace}, "", -1},
    {"ArrowKeysChooseAnEntry", "", {Qt::Key_Down}, "42", 5},
    {"ArrowKeysChooseAgainAfterTyping", "9", {Qt::Key_Down}, "12", 0},
};

class SettingsDelayKeys : public SettingsDlg, public testing::WithParamInterface<DelayKeysCase> {};

// The text is checked before and after Return, so a box that shows one thing and sends another, or
// that changes while OK runs, fails the test.
TEST_P(SettingsDelayKeys, TheBoxShowsWhatReturnSends) {
    SettingsValues v = ValidValues();
    v.m_turnOffUps = true;
    Open(v);
    QComboBox* box = m_dlg.m_cboUpsOffDelay;
    box->setFocus();
    QTest::keyClicks(box, QString::fromUtf8(GetParam().typed));
    for (const Qt::Key key : GetParam().keys) {
        QTest::keyClick(box, key);
    }
    EXPECT_EQ(box->currentText(), QString::fromUtf8(GetParam().shown));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_dlg.m_values.m_upsOffDelayIndex, GetParam().sent);
    EXPECT_EQ(box->currentText(), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsDelayKeys, testing::ValuesIn(kDelayKeys),
                         [](const auto& info) { return info.param.name; });

// Covers both ways to step, the arrow buttons and the Up and Down keys in the edit. At a limit a
// step changes nothing: 119 goes to 120 and stays there, and 0 stays 0 on Down.
TEST_F(SettingsDlg, ArrowsAndArrowKeysStepWithinTheRange) {
    SettingsValues v = ValidValues();
    v.m_notifyMinutes = 119;
    v.m_batteryLowMinutes = 0;
    Open(v);
    QTest::mouseClick(m_dlg.m_spnNotify->UpArrow(), Qt::LeftButton);
    EXPECT_EQ(Edit(1023)->text(), QStringLiteral("120"));
    QTest::mouseClick(m_dlg.m_spnNotify->UpArrow(), Qt::LeftButton);
    EXPECT_EQ(Edit(1023)->text(), QStringLiteral("120"));
    QTest::mouseClick(m_dlg.m_spnNotify->DownArrow(), Qt::LeftButton);
    EXPECT_EQ(Edit(1023)->text(), QStringLiteral("119"));

    QTest::keyClick(Edit(1021), Qt::Key_Down);
    EXPECT_EQ(Edit(1021)->text(), QStringLiteral("0"));
    QTest::keyClick(Edit(1021), Qt::Key_Up);
    QTest::keyClick(Edit(1021), Qt::Key_Up);
    EXPECT_EQ(Edit(1021)->text(), QStringLiteral("2"));

    // setText puts the number in directly, which saves thousands of steps. The first Up reaches
    // 2880, the second has no effect.
    Edit(1017)->setText(QStringLiteral("2879"));
    QTest::keyClick(Edit(1017), Qt::Key_Up);
    QTest::keyClick(Edit(1017), Qt::Key_Up);
    EXPECT_EQ(Edit(1017)->text(), QStringLiteral("2880"));
    // Beyond the range, the first step lands inside it; no thousands separator.
    Edit(1017)->setText(QStringLiteral("99999"));
    // 99999 is first brought down to the limit 2880 and then stepped to 2879. Stepping before
    // limiting would give 2880 instead.
    QTest::keyClick(Edit(1017), Qt::Key_Down);
    EXPECT_EQ(Edit(1017)->text(), QStringLiteral("2879"));
}

TEST_F(SettingsDlg, MinuteEditsTakeDigitsOnly) {
    Open(ValidValues());
    for (const int id : {1017, 1021, 1023}) {
        Edit(id)->clear();
        // The letter, the minus sign, the space and the point are dropped one by one while the
        // digits around them stay in order, which leaves 123.
        QTest::keyClicks(Edit(id), QStringLiteral("1a-2 .3"));
        EXPECT_EQ(Edit(id)->text(), QStringLiteral("123")) << id;
    }
}

TEST_F(SettingsDlg, CommunityNameIsShownGreyedAndTakesNoTyping) {
    Open(ValidValues());
    EXPECT_EQ(Edit(1018)->text(), QStringLiteral("public"));
    for (const int id : kAlwaysGreyed) {
        EXPECT_FALSE(m_dlg.Control(id)->isEnabled()) << id;
    }
    QTest::keyClicks(Edit(1018), QStringLiteral("abc"));
    // Tries letters outside ASCII too, since the keys above cover plain ones only.
    TypeText(Edit(1018), QString(3, QChar(0x00E9)));
    EXPECT_EQ(Edit(1018)->text(), QStringLiteral("public"));
    // Its tool tip says why, and shows on the greyed field too.
    QToolTip::hideText();
    // The help event is sent straight to the field instead of waiting for the mouse to rest on it.
    // The application has a single tool tip, so it is told to hide before and after, to keep this
    // check apart from tips of other tests.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), Edit(1018)->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(Edit(1018), &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Nothing on this computer uses")))
        << QToolTip::text().toStdString();
    QToolTip::hideText();
}

// One click, then which of the rule-governed controls are enabled.
struct RuleStep {
    int click;
    QList<int> enabled;
};

// Enabled as soon as the computer is to be shut down, whatever the other boxes say. The remaining
// five rule controls also need their own box: 1057 and 1003 need 1056, while 1079, 1080 and 1039
// need 1034.
const QList<int> kShutdownOnly = {1034, 1056, 1027, 1017, 1021, 1023,
                                  1086, 1084, 1085, 1081, 1082, 1083};

// Starts with shutdown off but the two dependent boxes ticked, so everything governed by the rules
// is greyed although 1034 and 1056 are on. The steps then switch the three boxes in different
// orders.
TEST_F(SettingsDlg, EnableRulesFollowTheBoxesInEveryOrder) {
    SettingsValues v = ValidValues();
    v.m_shutdownWindows = false;
    v.m_turnOffUps = true;
    v.m_runProgram = true;
    v.m_runProgramPath = "/bin/true";
    Open(v);
    EXPECT_EQ(EnabledRuleControls(), QSet<int>{});

    // Takes the list by value, so kShutdownOnly itself is not changed by the append.
    const auto with = [](QList<int> ids, std::initializer_list<int> more) {
        ids.append(QList<int>(more));
        return ids;
    };
    // Each step builds on the one before, so none can be moved or removed alone. For example, 1034
    // is switched off in the fourth step; when shutdown goes off and on again later, the path
    // controls return but the delay controls do not, until the last step ticks 1034 again.
    const std::vector<RuleStep> steps = {
        {1034, {}},  // greyed: the click does nothing
        {1028, with(kShutdownOnly, {1057, 1003, 1079, 1080, 1039})},
        {1056, with(kShutdownOnly, {1079, 1080, 1039})},
        {1034, kShutdownOnly},
        {1056, with(kShutdownOnly, {1057, 1003})},
        {1028, {}},
        {1028, with(kShutdownOnly, {1057, 1003})},
        {1034, with(kShutdownOnly, {1057, 1003, 1079, 1080, 1039})},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Click(steps[i].click);
        EXPECT_EQ(EnabledRuleControls(),
                  QSet<int>(steps[i].enabled.begin(), steps[i].enabled.end()))
            << "after step " << i << " (click " << steps[i].click << ")";
        // Checked after each step, not just at the end, so that a control greyed for a moment is
        // noticed as well.
        for (const int id : kNeverTouched) {
            EXPECT_TRUE(m_dlg.Control(id)->isEnabled()) << id;
        }
        for (const int id : kAlwaysGreyed) {
            EXPECT_FALSE(m_dlg.Control(id)->isEnabled()) << id;
        }
    }
    // A greyed control keeps its value.
    EXPECT_EQ(Edit(1057)->text(), QStringLiteral("/bin/true"));
}

// Shutdown is on here, so it is the cleared run box alone that greys the path and its button.
TEST_F(SettingsDlg, EmptyPathOpensWithRunProgramClearedAndPathGreyed) {
    SettingsValues v = ValidValues();
    v.m_runProgram = false;  // as ValuesFromRecord gives for an empty path
    Open(v);
    EXPECT_FALSE(m_dlg.m_chkRunProgram->isChecked());
    EXPECT_FALSE(Edit(1057)->isEnabled());
    EXPECT_FALSE(Button(1003)->isEnabled());
    m_dlg.m_chkRunProgram->setChecked(true);
    // setChecked emits toggled but not clicked, so clicked is emitted by hand to complete what a
    // user's click would do.
    emit m_dlg.m_chkRunProgram->clicked(true);
    EXPECT_TRUE(Edit(1057)->isEnabled());
    EXPECT_TRUE(Button(1003)->isEnabled());
}

// The arrows are widgets of their own beside the edit, so they have to be greyed along with it;
// otherwise they could still change a value in a greyed field.
TEST_F(SettingsDlg, UpDownsAreGreyedWithTheirFields) {
    SettingsValues v = ValidValues();
    v.m_shutdownWindows = false;
    Open(v);
    EXPECT_FALSE(m_dlg.m_spnNotify->isEnabled());
    QTest::mouseClick(m_dlg.m_spnNotify->UpArrow(), Qt::LeftButton);
    EXPECT_EQ(Edit(1023)->text(), QStringLiteral("3"));
    Click(1028);
    EXPECT_TRUE(m_dlg.m_spnNotify->isEnabled());
}

// OK checks the minute fields even when the shutdown box is off and they are greyed. A stored 0 is
// below the lower limit of 1, so it stops OK until the user corrects it, and the field has to
// become enabled for that, because a disabled widget cannot take the focus.
TEST_F(SettingsDlg, ZeroNotifyLeadBlocksOkEvenWhileGreyed) {
    SettingsValues v = ValidValues();
    v.m_shutdownWindows = false;
    v.m_notifyMinutes = 0;
    Open(v);
    ASSERT_FALSE(Edit(1023)->isEnabled());
    Click(IDOK);
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_NE(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_messages,
              QStringList{QStringLiteral("Please enter an integer between 1 and 120.")});
    EXPECT_EQ(m_dlg.focusWidget(), Edit(1023));
    EXPECT_EQ(Edit(1023)->selectedText(), QStringLiteral("0"));
    EXPECT_TRUE(Edit(1023)->isEnabled());  // so that it can be corrected

    // The refused 0 is still selected, so typing replaces it and the field reads 15. Without the
    // selection the digits would be added to the 0.
    QTest::keyClicks(Edit(1023), QStringLiteral("15"));
    Click(IDOK);
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_dlg.m_values.m_notifyMinutes, 15u);
    // Enabling the field for the correction must not tick the shutdown box.
    EXPECT_FALSE(m_dlg.m_values.m_shutdownWindows);
}

// OK checks AC fail first, then battery low, then notify. Rows that fail early also hold bad
// values in later fields, so they prove that checking stops at the first failure. An empty field
// has its own message, different from a number out of range. 99999999999 does not fit in 32 bits,
// yet it must get the range message and not wrap round to an accepted number.
struct OkCase {
    const char* name;
    const char* acFail;
    const char* batteryLow;
    const char* notify;
    int failingEdit;
    const char* message;
};

// clang-format off
const OkCase kOkCases[] = {
    {"EmptyAcFail",          "",     "",    "0",   1017, "Please enter an unsigned integer."},
    {"AcFailAboveRange",     "2881", "",    "0",   1017, "Please enter an integer between 0 and 2880."},
    {"EmptyBatteryLow",      "10",   "",    "0",   1021, "Please enter an unsigned integer."},
    {"BatteryLowAboveRange", "10",   "601", "0",   1021, "Please enter an integer between 0 and 600."},
    {"NotifyZero",           "10",   "600", "0",   1023, "Please enter an integer between 1 and 120."},
    {"NotifyAboveRange",     "10",   "600", "121", 1023, "Please enter an integer between 1 and 120."},
    {"HugeNumber",           "99999999999", "", "", 1017, "Please enter an integer between 0 and 2880."},
};
// clang-format on

class SettingsOk : public SettingsDlg, public testing::WithParamInterface<OkCase> {};

TEST_P(SettingsOk, FirstFailingCheckStopsWithOneMessage) {
    const OkCase& c = GetParam();
    Open(ValidValues());
    Edit(1017)->setText(QString::fromUtf8(c.acFail));
    Edit(1021)->setText(QString::fromUtf8(c.batteryLow));
    Edit(1023)->setText(QString::fromUtf8(c.notify));
    // A copy, since m_values is what OK would write to.
    const SettingsValues before = m_dlg.m_values;
    Click(IDOK);
    EXPECT_TRUE(m_dlg.isVisible());
    EXPECT_NE(m_dlg.result(), QDialog::Accepted);
    EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(c.message)});
    EXPECT_EQ(m_dlg.focusWidget(), Edit(c.failingEdit));
    // The whole text is selected so that typing replaces it. For an empty field both sides are
    // empty.
    EXPECT_EQ(Edit(c.failingEdit)->selectedText(), Edit(c.failingEdit)->text());
    // The first field is the one to watch: in the rows where it is valid and a later one fails, 10
    // must not have been stored in place of 5.
    EXPECT_EQ(m_dlg.m_values.m_acFailMinutes, before.m_acFailMinutes);
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsOk, testing::ValuesIn(kOkCases),
                         [](const auto& info) { return info.param.name; });

// Each control gets a value different from the one it opened with, apart from the shutdown box and
// the greyed community name, so a control that is not read back shows up. The minutes sit on the
// limits 2880, 0 and 120, which belong to the allowed ranges.
TEST_F(SettingsDlg, OkReadsEveryControlBack) {
    Open(ValidValues());
    Edit(1017)->setText(QStringLiteral("2880"));
    Edit(1021)->setText(QStringLiteral("0"));
    Edit(1023)->setText(QStringLiteral("120"));
    Click(1087);
    Click(1027);
    Click(1034);
    m_dlg.m_cboUpsOffDelay->setCurrentIndex(9);
    Click(1056);
    Edit(1057)->setText(QStringLiteral("/usr/local/bin/save-all"));
    m_dlg.m_edtHost->setText(QStringLiteral("ups.example"));
    Click(IDOK);
    ASSERT_EQ(m_dlg.result(), QDialog::Accepted);
    const SettingsValues& v = m_dlg.m_values;
    EXPECT_EQ(v.m_acFailMinutes, 2880u);
    EXPECT_EQ(v.m_batteryLowMinutes, 0u);
    EXPECT_EQ(v.m_notifyMinutes, 120u);
    EXPECT_EQ(v.m_communityName, "public");  // greyed: as it came
    EXPECT_TRUE(v.m_broadcastWarnings);
    EXPECT_TRUE(v.m_autoSaveFiles);
    EXPECT_TRUE(v.m_turnOffUps);
    EXPECT_TRUE(v.m_shutdownWindows);
    EXPECT_EQ(v.m_upsOffDelayIndex, 9);
    EXPECT_TRUE(v.m_runProgram);
    EXPECT_EQ(v.m_runProgramPath, "/usr/local/bin/save-all");
    EXPECT_EQ(v.m_host, "ups.example");
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(SettingsDlg, CancelKeepsTheValues) {
    const SettingsValues v = ValidValues();
    Open(v);
    // 77 would be valid, so it is Cancel and not a failed check that keeps it out of m_values.
    Edit(1017)->setText(QStringLiteral("77"));
    Click(IDCANCEL);
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
    EXPECT_EQ(m_dlg.m_values.m_acFailMinutes, v.m_acFailMinutes);
}

// A file in dir with exactly this many bytes in its whole path, made of fill
// (and one 'p' where fill's bytes do not come out even); created with mode
// when mode is not 0.
QString PathOfBytes(const pwtest::TempDir& dir, int bytes, QChar fill, int mode) {
    // Lengths are counted in UTF-8 bytes, not in QString characters. With a folder part of 20
    // bytes including the slash, 199 bytes of é leave 179; that is odd, so one 'p' is added and 89
    // letters of two bytes follow. The folder part must be shorter than the wanted length.
    QString path = QString::fromStdString(dir.str()) + QLatin1Char('/');
    const int fillBytes = static_cast<int>(QString(fill).toUtf8().size());
    int left = bytes - static_cast<int>(path.toUtf8().size());
    if (left % fillBytes != 0) {
        path += QLatin1Char('p');
        --left;
    }
    path += QString(left / fillBytes, fill);
    if (mode != 0) {
        // The stream is a temporary, so the file is written and closed before its mode is set in
        // the next statement.
        std::ofstream(path.toStdString()) << "#!/bin/sh\n";
        // Replaces the whole mode, so the result does not depend on the umask in force when the
        // file was created.
        std::filesystem::permissions(path.toStdString(), static_cast<std::filesystem::perms>(mode));
    }
    return path;
}

// Browse changes just the path field: it neither checks the other fields nor resets them to the
// values the dialog opened with, so half-finished input survives.
TEST_F(SettingsDlg, BrowsePutsTheChosenPathAndKeepsTheOtherFields) {
    const pwtest::TempDir dir;
    SettingsValues v = ValidValues();
    v.m_runProgram = true;
    v.m_runProgramPath = "/old";
    Open(v);
    Edit(1017)->setText(QString());  // not valid, and kept as typed
    m_dlg.m_edtHost->setText(QStringLiteral("typed.host"));
    m_chosenFile = QString::fromStdString((dir.path() / "backup").string());
    // The file has to exist and be executable, or Browse would refuse it and the path would not
    // change.
    std::ofstream(m_chosenFile.toStdString()) << "#!/bin/sh\n";
    std::filesystem::permissions(m_chosenFile.toStdString(), std::filesystem::perms(0755));
    Click(1003);
    // Fatal on failure, because the checks below index the first request.
    ASSERT_EQ(m_requests.size(), 1u);
    // Programs here carry no extension: the first filter is every executable
    // file, shown without its pattern.
    EXPECT_EQ(m_requests[0].nameFilters,
              (QStringList{QStringLiteral("Programs (executable files) (*)"),
                           QStringLiteral("All files (*)")}));
    EXPECT_TRUE(m_requests[0].executablesFirst);
    EXPECT_EQ(m_requests[0].defaultSuffix, QString());
    EXPECT_EQ(Edit(1057)->text(), m_chosenFile);
    EXPECT_EQ(Edit(1017)->text(), QString());
    EXPECT_EQ(m_dlg.m_edtHost->text(), QStringLiteral("typed.host"));
    EXPECT_TRUE(m_messages.isEmpty());

    const QString chosen = m_chosenFile;
    m_chosenFile.clear();  // cancelled
    // A cancelled choice leaves the earlier path instead of emptying the field.
    Click(1003);
    EXPECT_EQ(Edit(1057)->text(), chosen);
}

// A chosen file that cannot be run is refused with a message that says why,
// and the path stays as it was.
struct BrowseRefusalCase {
    // The message must hold both the reason and the chosen path, so that the user knows which file
    // was refused and why.
    const char* name;
    int mode;  // of the file made; 0: none made; -1: a folder
    const char* says;
};

const BrowseRefusalCase kBrowseRefusals[] = {
    {"PlainTextFile", 0644, "is not an executable file"},
    {"Folder", -1, "is not a file that can be run"},
    {"Missing", 0, "cannot be found"},
};

class SettingsBrowseRefusal : public SettingsDlg,
                              public testing::WithParamInterface<BrowseRefusalCase> {};

TEST_P(SettingsBrowseRefusal, FileThatCannotRunIsRefused) {
    const pwtest::TempDir dir;
    const std::filesystem::path file = dir.path() / "notes.txt";
    // The mode also selects what is made: 0644 gives a plain file without execute bits, -1 a
    // folder, and 0 leaves the name unused.
    if (GetParam().mode > 0) {
        std::ofstream(file) << "text\n";
        std::filesystem::permissions(file, std::filesystem::perms(GetParam().mode));
    } else if (GetParam().mode < 0) {
        std::filesystem::create_directory(file);
    }
    SettingsValues v = ValidValues();
    v.m_runProgram = true;
    v.m_runProgramPath = "/old";
    Open(v);
    m_chosenFile = QString::fromStdString(file.string());
    Click(1003);
    EXPECT_EQ(Edit(1057)->text(), QStringLiteral("/old"));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(QString::fromUtf8(GetParam().says)))
        << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(m_chosenFile)) << m_messages[0].toStdString();
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsBrowseRefusal, testing::ValuesIn(kBrowseRefusals),
                         [](const auto& info) { return info.param.name; });

// The limit is 199 bytes of UTF-8: 199 fits and 200 does not. The é rows show that bytes count and
// not characters: with a folder part of 20 bytes, a path of 201 bytes has only 111 characters and
// is still too long.
struct PathCase {
    const char* name;
    int bytes;
    QChar fill;
    bool fits;
};

const PathCase kPathCases[] = {
    {"Ascii199", 199, QLatin1Char('p'), true},
    {"Ascii200", 200, QLatin1Char('p'), false},
    {"Multibyte199", 199, QChar(0x00E9), true},
    {"Multibyte201", 201, QChar(0x00E9), false},
};

class SettingsPath : public SettingsDlg, public testing::WithParamInterface<PathCase> {
protected:
    // Kept as a member so that the folder, and any file made in it, lasts for the whole test.
    pwtest::TempDir m_dir;
};

TEST_P(SettingsPath, BrowsedPathTooLongIsRefused) {
    SettingsValues v = ValidValues();
    v.m_runProgram = true;
    v.m_runProgramPath = "/old";
    Open(v);
    // The file exists only where its path fits a file name's limits.
    m_chosenFile = PathOfBytes(m_dir, GetParam().bytes, GetParam().fill, 0755);
    ASSERT_EQ(m_chosenFile.toUtf8().size(), GetParam().bytes);
    Click(1003);
    EXPECT_EQ(Edit(1057)->text(), GetParam().fits ? m_chosenFile : QStringLiteral("/old"));
    EXPECT_EQ(m_messages.size(), GetParam().fits ? 0 : 1);
}

// The path is typed here, so the check has to happen in OK. The file is not created: a path of 199
// bytes is accepted although nothing exists there, unlike in Browse.
TEST_P(SettingsPath, TypedPathTooLongBlocksOk) {
    SettingsValues v = ValidValues();
    v.m_runProgram = true;
    Open(v);
    const QString path = PathOfBytes(m_dir, GetParam().bytes, GetParam().fill, 0);
    ASSERT_EQ(path.toUtf8().size(), GetParam().bytes);
    Edit(1057)->setText(path);
    Click(IDOK);
    if (GetParam().fits) {
        EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
        EXPECT_EQ(QString::fromUtf8(m_dlg.m_values.m_runProgramPath), path);
    } else {
        EXPECT_NE(m_dlg.result(), QDialog::Accepted);
        ASSERT_EQ(m_messages.size(), 1);
        EXPECT_TRUE(m_messages[0].contains(QStringLiteral("199"))) << m_messages[0].toStdString();
        EXPECT_EQ(m_dlg.focusWidget(), Edit(1057));
        // Opened without a path, so a refused OK must leave it empty rather than store a shortened
        // one.
        EXPECT_EQ(m_dlg.m_values.m_runProgramPath, "");
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsPath, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return info.param.name; });

// The keyboard alone: Tab in template order, each label's mnemonic to its
// field, Enter for OK, Esc for Cancel.
class SettingsKeys : public SettingsDlg {
protected:
    // Ticks the boxes that the path and delay controls depend on, because Tab passes over greyed
    // controls. The window must be active before a test starts, since focusWidget() is null
    // without an active window; if the wait fails, GoogleTest skips the test body.
    void SetUp() override {
        SettingsDlg::SetUp();
        SettingsValues v = ValidValues();
        v.m_turnOffUps = true;
        v.m_runProgram = true;
        v.m_runProgramPath = "/bin/true";
        Open(v);
        m_dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_dlg));
    }
    // The template id of the control that has the focus, or holds it in a
    // child; 0 for none.
    int FocusId() {
        // Walks up from the focused widget, since a compound control can keep the focus in an
        // inner child. The first parent that has a template id is the answer.
        for (QWidget* w = QApplication::focusWidget(); w != nullptr; w = w->parentWidget()) {
            for (const ControlTemplate& c : FindDialogTemplate(IDD_SETTINGS)->controls) {
                if (c.id != IDC_STATIC && m_dlg.Control(c.id) == w) {
                    return c.id;
                }
            }
        }
        return 0;
    }
};

// Fifteen presses make a full round and end on the control they began with. The arrow buttons and
// the labels are no stops.
TEST_F(SettingsKeys, TabVisitsTheControlsInTemplateOrder) {
    EXPECT_EQ(FocusId(), 1076);
    // The greyed community name (1018) is passed over.
    const QList<int> order = {1004, 1087, 1028, 1017, 1021, 1023,     1034, 1039,
                              1027, 1056, 1057, 1003, IDOK, IDCANCEL, 1076};
    QList<int> visited;
    for (qsizetype i = 0; i < order.size(); ++i) {
        // Sent to whichever widget has the focus at that moment, so each press continues from
        // where the last one landed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << FocusId();
    }
    EXPECT_EQ(visited, order);
}

struct MnemonicCase {
    const char* name;
    Qt::Key key;
    int focused;
};

const MnemonicCase kMnemonics[] = {
    {"Host", Qt::Key_H, 1076},   {"AcFailed", Qt::Key_W, 1017},     {"BatteryLow", Qt::Key_L, 1021},
    {"Notify", Qt::Key_N, 1023}, {"TurnOffDelay", Qt::Key_U, 1039},
};

class SettingsMnemonic : public SettingsKeys, public testing::WithParamInterface<MnemonicCase> {};

TEST_P(SettingsMnemonic, LabelMnemonicFocusesItsField) {
    // Moves the focus off the host field, where it starts; otherwise the row for 1076 would pass
    // even if its mnemonic did nothing.
    m_dlg.Control(IDCANCEL)->setFocus();
    QTest::keyClick(&m_dlg, GetParam().key, Qt::AltModifier);
    EXPECT_EQ(FocusId(), GetParam().focused);
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsMnemonic, testing::ValuesIn(kMnemonics),
                         [](const auto& info) { return info.param.name; });

// A line edit leaves Return to the dialog, which then presses its default button, OK.
TEST_F(SettingsKeys, EnterInAFieldIsOk) {
    QTest::keyClick(m_dlg.m_edtHost, Qt::Key_Return);
    EXPECT_EQ(m_dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(m_dlg.isVisible());
}

// A focused push button takes Return in place of the default button. No file is chosen here, so
// Browse ends as a cancelled choice and the dialog stays open for the second half.
TEST_F(SettingsKeys, EnterOnAFocusedButtonPressesThatButton) {
    Button(1003)->setFocus();
    QTest::keyClick(Button(1003), Qt::Key_Return);
    EXPECT_EQ(m_requests.size(), 1u);  // Browse, not OK
    EXPECT_TRUE(m_dlg.isVisible());

    Button(IDCANCEL)->setFocus();
    QTest::keyClick(Button(IDCANCEL), Qt::Key_Return);
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(m_dlg.isVisible());
}

// Escape must discard the typed 77 although the field still has the focus.
TEST_F(SettingsKeys, EscapeIsCancel) {
    Edit(1017)->setText(QStringLiteral("77"));
    QTest::keyClick(Edit(1017), Qt::Key_Escape);
    EXPECT_EQ(m_dlg.result(), QDialog::Rejected);
    EXPECT_EQ(m_dlg.m_values.m_acFailMinutes, 5u);
}

TEST_F(SettingsDlg, EveryControlHasANameForScreenReaders) {
    const DialogTemplate* t = FindDialogTemplate(IDD_SETTINGS);
    for (const ControlTemplate& c : t->controls) {
        QWidget* w = m_dlg.Control(c.id);
        // Labels are left out because they give names to fields. The null check covers template
        // entries for which no widget is found.
        if (w == nullptr || qobject_cast<QLabel*>(w) != nullptr) {
            continue;
        }
        EXPECT_FALSE(w->accessibleName().isEmpty()) << c.id;
        // A control with its own text is named by it, not by a label before it.
        if (c.text[0] != '\0') {
            EXPECT_EQ(w->accessibleName(), PlainControlText(c.text)) << c.id;
        }
    }
    EXPECT_EQ(m_dlg.m_edtHost->accessibleName(), QStringLiteral("Host:"));
    // The unit behind a field describes it.
    for (const auto& [field, unit] : {std::pair{1017, "Min."}, std::pair{1021, "Min."},
                                      std::pair{1023, "Min."}, std::pair{1039, "Sec."}}) {
        EXPECT_EQ(m_dlg.Control(field)->accessibleDescription(), QString::fromUtf8(unit)) << field;
    }
    // A unit behind a field labels nothing, not even the check box after it.
    for (const int unit : {1081, 1082, 1083, 1080}) {
        EXPECT_EQ(qobject_cast<QLabel*>(m_dlg.Control(unit))->buddy(), nullptr) << unit;
    }
    for (CUpDownCtrl* spin : {m_dlg.m_spnAcFail, m_dlg.m_spnBatteryLow, m_dlg.m_spnNotify}) {
        EXPECT_EQ(spin->UpArrow()->accessibleName(), QStringLiteral("Increase"));
        EXPECT_EQ(spin->DownArrow()->accessibleName(), QStringLiteral("Decrease"));
    }
}

// Texts that named another platform, an adapter nothing here speaks to, or
// held a typo, as this computer's dialog shows them.
struct MendedTextCase {
    const char* name;
    int id;
    const char* text;
};

const MendedTextCase kMendedTexts[] = {
    {"ShutDownTheComputer", 1028, "&Shut down the computer"},
    {"TurnOffUpsForEveryUps", 1034, "&Turn Off UPS"},
    {"CommunityNameWithoutAdapter", 1078, "Community Name:"},
    {"BroadcastOnEveryComputer", 1087, "Broadcast Warning &Messages"},
    {"ComputerSpelledRight", 1084, "When Battery &Low, commence computer shutdown sequence in"},
};

class SettingsMendedText : public SettingsDlg,
                           public testing::WithParamInterface<MendedTextCase> {};

TEST_P(SettingsMendedText, ShowsTheTextForThisComputer) {
    Open(ValidValues());
    QWidget* w = m_dlg.Control(GetParam().id);
    // Handles buttons, which include check boxes, and labels. A row with the id of any other kind
    // of control would end in a null pointer.
    const QString shown = qobject_cast<QAbstractButton*>(w) != nullptr
                              ? qobject_cast<QAbstractButton*>(w)->text()
                              : qobject_cast<QLabel*>(w)->text();
    // The & is part of the comparison, so a mnemonic that moves to another letter fails as well.
    EXPECT_EQ(shown, QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsMendedText, testing::ValuesIn(kMendedTexts),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsDlg, NoTextNamesAnotherPlatformOrAnAdapter) {
    // Reads the template and not the widgets, so static texts without an id of their own are
    // covered too. The search ignores case and also finds a word inside a longer one.
    for (const ControlTemplate& c : FindDialogTemplate(IDD_SETTINGS)->controls) {
        const QString text = QString::fromUtf8(c.text);
        for (const char* word : {"Windows", "Gridnode", "comuter", "Server platform", ".exe"}) {
            EXPECT_FALSE(text.contains(QString::fromUtf8(word), Qt::CaseInsensitive))
                << c.id << ": " << c.text;
        }
    }
}

// The tool tip of a setting says what it does on this computer, or why it
// cannot act here, as far as the window knows where the UPS state comes from.
struct HintCase {
    // One phrase that the tip must contain for a given source, so the rest of its wording may
    // change. UpsSource::None stands for a source the window does not know yet.
    const char* name;
    UpsSource source;
    int id;
    const char* says;
};

// clang-format off
const HintCase kHints[] = {
    {"TurnOffUpsThroughUpsd",          UpsSource::Nut,       1034, "upsd tells the UPS to turn its output off"},
    {"TurnOffUpsOnlyLastMachine",      UpsSource::Nut,       1034, "Only the machine that goes down last"},
    {"TurnOffUpsCannotWithUPower",     UpsSource::UPower,    1034, "UPower cannot turn a UPS off"},
    {"TurnOffDelayCannotWithUPower",   UpsSource::UPower,    1039, "UPower cannot turn a UPS off"},
    {"TurnOffTextCannotWithUPower",    UpsSource::UPower,    1079, "UPower cannot turn a UPS off"},
    {"TurnOffUpsSourceNotYetKnown",    UpsSource::None,   1034, "With UPower as the service's source it cannot be done"},
    {"TurnOffUpsSimulated",            UpsSource::Simulator, 1034, "no UPS is turned off"},
    {"CommunityNameUsedByNothing",     UpsSource::None,   1018, "Nothing on this computer uses the community name"},
    {"CommunityLabelUsedByNothing",    UpsSource::Nut,       1078, "It is kept as it is"},
    {"AutoSaveEndsTheSession",         UpsSource::None,   1027, "asks your desktop session to end as a logout"},
    {"AutoSaveFilesNotKnown",          UpsSource::None,   1027, "Which files they saved is not known"},
    {"ShutdownThroughLogind",          UpsSource::None,   1028, "powers the computer off through systemd-logind"},
    {"BroadcastThroughWall",           UpsSource::None,   1087, "every terminal (wall)"},
    {"RunProgramWithoutShell",         UpsSource::None,   1056, "without a shell or arguments"},
    {"RunProgramOwnership",            UpsSource::None,   1057, "nobody else can write to them"},
    {"HostOfTheUpsd",                  UpsSource::Nut,       1076, "upsd (Network UPS Tools, port 3493)"},
    {"HostConfigurationFileWins",      UpsSource::None,   1076, "A nut = line in the service's configuration file"},
    {"HostUnusedWithUPower",           UpsSource::UPower,    1076, "through UPower on this computer, not a upsd"},
    {"HostUnusedBySimulator",          UpsSource::Simulator, 1076, "no upsd is watched"},
};
// clang-format on

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsHint : public SettingsDlg, public testing::WithParamInterface<HintCase> {};

TEST_P(SettingsHint, ToolTipSaysWhatTheSettingDoesHere) {
    // Set before Open, because the tip is read right after the dialog is shown and has to match
    // this source.
    m_dlg.m_context.source = GetParam().source;
    Open(ValidValues());
    QWidget* w = m_dlg.Control(GetParam().id);
    // Reduces the tip to plain text, so markup or escaped characters cannot break up the phrase.
    const QString tip = QTextDocumentFragment::fromHtml(w->toolTip()).toPlainText();
    EXPECT_TRUE(tip.contains(QString::fromUtf8(GetParam().says))) << tip.toStdString();
    // Read out as well, except by labels, which name their field.
    if (qobject_cast<QLabel*>(w) == nullptr && GetParam().id != 1039) {
        EXPECT_EQ(w->accessibleDescription(), tip);
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsHint, testing::ValuesIn(kHints),
                         [](const auto& info) { return info.param.name; });

TEST_F(SettingsDlg, EverySettingThatIsNotPlainHasAToolTip) {
    Open(ValidValues());
    for (const int id : {1076, 1018, 1087, 1028, 1034, 1039, 1027, 1056, 1057}) {
        EXPECT_FALSE(m_dlg.Control(id)->toolTip().isEmpty()) << id;
    }
}

// A record goes through the dialog and OK, as the settings button does it,
// and comes back byte for byte, also in the fields nothing here uses.
struct RoundTripCase {
    // The shape fills in a record. It is a plain function pointer, so a row can use a named
    // function or a lambda that captures nothing.
    const char* name;
    void (*shape)(SettingsRecord&);
    UpsSource source;
};

// Gives neighbouring bytes different values (1, 8, 15 and so on, wrapping from 253 to 4), so a
// byte that is cleared, moved or overwritten shows in the comparison.
void PatternEverywhere(SettingsRecord& r) {
    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        r.bytes()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
}

void Flags(SettingsRecord& r, int on) {
    r.setAutoSaveFiles(on);
    r.setShutdownWindows(on);
    r.setTurnOffUps(on);
    r.setRunProgram(on);
    r.setBroadcastWarnings(on);
}

// The pattern comes first and the setters after it; the other way round it would destroy the
// fields. The delays are whole minutes, as the dialog shows them: 300 seconds is 5, 120 is 2 and
// 60 is 1. Each is within the range OK accepts.
void Typical(SettingsRecord& r) {
    PatternEverywhere(r);  // the head and the bytes after each text's NUL
    r.setHostAddress({192, 0, 2, 10});
    Flags(r, 1);
    r.setAcFailDelaySec(300);
    r.setBatteryLowDelaySec(120);
    r.setNotifyLeadSec(60);
    r.setUpsOffDelayIndex(9);
    ASSERT_TRUE(r.setCommunityName("public"));
    ASSERT_TRUE(r.setRunProgramPath("/usr/local/sbin/before-shutdown"));
}

// clang-format off
const RoundTripCase kRoundTrips[] = {
    {"Typical", Typical, UpsSource::None},
    {"TypicalWithUPower", Typical, UpsSource::UPower},
    {"EverythingOff", [](SettingsRecord& r) {
         Typical(r);
         Flags(r, 0);
         // No delay chosen at all; this must come back as -1 and not as the first entry.
         r.setUpsOffDelayIndex(-1);
     }, UpsSource::Nut},
    {"ShutdownOffTheRestGreyedOn", [](SettingsRecord& r) {
         Typical(r);
         // The other boxes stay on but are greyed, and their values must survive OK.
         r.setShutdownWindows(0);
     }, UpsSource::Nut},
    {"CommunityNameFillsItsField", [](SettingsRecord& r) {
         Typical(r);
         // Fills the field to its last byte, so there is no NUL to end the name. It has to be read
         // no further than the field's size and written back at full length.
         std::fill_n(r.bytes().begin() + SettingsRecord::kCommunityNameOffset,
                     SettingsRecord::kCommunityNameSize, 'c');
     }, UpsSource::None},
    {"CommunityNameMultibyte", [](SettingsRecord& r) {
         Typical(r);
         // Two letters of two bytes each around a plain t, five bytes in all, which must survive
         // the way into the edit and back.
         ASSERT_TRUE(r.setCommunityName("\xC3\xA9t\xC3\xA9"));
     }, UpsSource::None},
    {"CommunityNameEmpty", [](SettingsRecord& r) {
         Typical(r);
         // The pattern bytes behind the leading NUL are still there and must not be cleared.
         ASSERT_TRUE(r.setCommunityName(""));
     }, UpsSource::None},
    {"LongestDelays", [](SettingsRecord& r) {
         Typical(r);
         // The upper limits in seconds: 172800, 36000 and 7200. The first does not fit in 16 bits,
         // so a narrower type on the way would change it.
         r.setAcFailDelaySec(2880 * 60);
         r.setBatteryLowDelaySec(600 * 60);
         r.setNotifyLeadSec(120 * 60);
         r.setUpsOffDelayIndex(17);
     }, UpsSource::None},
};
// clang-format on

class SettingsRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Does not use the shared fixture, since the dialog here is filled from a record. The values are
// written back into the same record, so bytes that no setting covers must simply be left alone.
TEST_P(SettingsRoundTrip, RecordComesBackByteForByteAfterOk) {
    SettingsRecord record;
    GetParam().shape(record);
    const auto before = record.bytes();

    QStringList messages;
    SetMessageBoxHook([&messages](QWidget*, const QString& text) { messages << text; });
    CSettingsDlg dlg;
    dlg.m_values = ValuesFromRecord(record);
    dlg.m_context.source = GetParam().source;
    dlg.show();
    QTest::mouseClick(dlg.Control(IDOK), Qt::LeftButton);
    // Cleared before the fatal check below, which can leave the function early: the hook refers to
    // a local list that would then be gone.
    SetMessageBoxHook({});
    EXPECT_EQ(messages, QStringList{});
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    WriteValuesToRecord(dlg.m_values, record);
    // The host is turned back into an address in a step of its own, after the other values have
    // been written.
    record.setHostAddress(HostTextToAddress(dlg.m_values.m_host));

    for (std::size_t i = 0; i < SettingsRecord::kSize; ++i) {
        // Compared one by one without stopping, so a failure names each offset that changed.
        EXPECT_EQ(record.bytes()[i], before[i]) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(SettingsDlg, SettingsRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return info.param.name; });

}  // namespace
