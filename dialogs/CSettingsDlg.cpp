#include "dialogs/CSettingsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QValidator>

#include "dialogs/CQueryDlg.h"
#include "dialogs/CUpDownCtrl.h"
#include "dialogs/DialogSeams.h"
#include "link/ServiceAccount.h"
#include "dialogs/MinuteField.h"
#include "dialogs/ProgramFile.h"
#include "dialogs/TemplateDialog.h"

namespace {

// Refuses input whose bytes in the local encoding would not fit the record.
class LocalBytesValidator : public QValidator {
public:
    LocalBytesValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    State validate(QString& input, int&) const override {
        return input.toLocal8Bit().size() <= m_maxBytes ? Acceptable : Invalid;
    }

private:
    int m_maxBytes;
};

// A key that would type into an edit field: a character, or one that deletes.
// Space is left out: it opens the delay box's list.
bool IsTyping(const QKeyEvent& key) {
    if (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Delete) {
        return true;
    }
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    const QString text = key.text();
    return !text.isEmpty() && text.front().isPrint() && key.key() != Qt::Key_Space;
}

// Up-down controls and their buddies: the edit in front of each.
struct UpDownPair {
    int upDownId;
    int buddyId;
    int lower;
    int upper;
};
constexpr UpDownPair kUpDowns[] = {
    {1024, kAcFailField.controlId, 0, 2880},
    {1022, kBatteryLowField.controlId, 0, 600},
    {1025, kNotifyField.controlId, 1, 120},
};

// The texts in front of and behind each minute field.
struct FieldLabels {
    int editId;
    int textId;
    int unitId;
};
constexpr FieldLabels kFieldLabels[] = {{1017, 1086, 1081}, {1021, 1084, 1082}, {1023, 1085, 1083}};

constexpr int kCommunityNameEdit = 1018;
constexpr int kRunProgramPathEdit = 1057;
constexpr int kBroadcastCheck = 1087;
constexpr int kBrowseButton = 1003;
constexpr int kQueryButton = 1004;

QString PathTooLongMessage() {
    return QStringLiteral(
               "The program path is too long: it may hold at most %1 bytes. "
               "Please choose a program with a shorter path.")
        .arg(CSettingsDlg::kMaxRunProgramPathBytes);
}

}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
    m_controls = BuildDialogFromTemplate(
        this, IDD_SETTINGS, [](const ControlTemplate& control, QWidget* owner) -> QWidget* {
            if (control.kind == ControlKind::UpDown) {
                return new CUpDownCtrl(owner);
            }
            return nullptr;
        });

    m_chkRunProgram = qobject_cast<QCheckBox*>(Control(1056));
    m_chkTurnOffUps = qobject_cast<QCheckBox*>(Control(1034));
    m_edtHost = qobject_cast<QLineEdit*>(Control(1076));
    m_spnAcFail = qobject_cast<CUpDownCtrl*>(Control(1024));
    m_spnBatteryLow = qobject_cast<CUpDownCtrl*>(Control(1022));
    m_spnNotify = qobject_cast<CUpDownCtrl*>(Control(1025));
    m_cboUpsOffDelay = qobject_cast<QComboBox*>(Control(1039));
    m_chkAutoSave = qobject_cast<QCheckBox*>(Control(1027));
    m_chkShutdown = qobject_cast<QCheckBox*>(Control(1028));

    for (const UpDownPair& pair : kUpDowns) {
        auto* buddy = qobject_cast<QLineEdit*>(Control(pair.buddyId));
        buddy->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), buddy));
        qobject_cast<CUpDownCtrl*>(Control(pair.upDownId))->SetBuddy(buddy);
    }

    // Single-line texts that this machine's font makes wider than their place
    // may run on up to the control they describe, and the units behind the
    // fields up to the edge of their group.
    for (const auto& [labelId, controlId] : {std::pair{1085, 1023}, std::pair{1079, 1039}}) {
        WidenLabelToFit(Control(labelId), Control(controlId)->x() - 2);
    }
    const QRect group = Control(1013)->geometry();
    for (const FieldLabels& field : kFieldLabels) {
        WidenLabelToFit(Control(field.unitId), group.right() - 2);
    }

    // Nothing here uses the community name: it is shown, greyed, and goes
    // back into the record as it came.
    SetEnabled({SettingsControl::kCommunityNameText, kCommunityNameEdit}, false);

    // The path edit has a check box, not a label, in front of it.
    Control(kRunProgramPathEdit)->setAccessibleName(QStringLiteral("Program to run"));
    // The unit behind a field is part of what a screen reader says about it.
    for (const FieldLabels& field : kFieldLabels) {
        Control(field.editId)
            ->setAccessibleDescription(qobject_cast<QLabel*>(Control(field.unitId))->text());
    }
    Control(1039)->setAccessibleDescription(qobject_cast<QLabel*>(Control(1080))->text());

    for (const char* entry : UpsOffDelayEntries()) {
        m_cboUpsOffDelay->addItem(QString::fromUtf8(entry));
    }
    // OK sends the selected entry and never typed text, so the box shows only
    // what OK would send: it has no edit field that could hold other text,
    // typing clears the selection, and it does not look entries up by what
    // was typed. Arrow keys, the list and the mouse still choose an entry.
    m_cboUpsOffDelay->setEditable(false);
    m_cboUpsOffDelay->installEventFilter(this);

    connect(qobject_cast<QPushButton*>(Control(kBrowseButton)), &QPushButton::clicked, this,
            &CSettingsDlg::OnBrowse);
    connect(qobject_cast<QPushButton*>(Control(kQueryButton)), &QPushButton::clicked, this,
            &CSettingsDlg::OnQuery);
    connect(m_chkRunProgram, &QCheckBox::clicked, this, &CSettingsDlg::OnRunProgramClicked);
    connect(m_chkTurnOffUps, &QCheckBox::clicked, this, &CSettingsDlg::OnTurnOffUpsClicked);
    connect(m_chkShutdown, &QCheckBox::clicked, this, &CSettingsDlg::OnShutdownWindowsClicked);
    connect(qobject_cast<QPushButton*>(Control(IDOK)), &QPushButton::clicked, this,
            &CSettingsDlg::OnOK);
    connect(qobject_cast<QPushButton*>(Control(IDCANCEL)), &QPushButton::clicked, this,
            &QDialog::reject);
}

CSettingsDlg::~CSettingsDlg() = default;

bool CSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_cboUpsOffDelay && event->type() == QEvent::KeyPress &&
        IsTyping(*static_cast<QKeyEvent*>(event))) {
        m_cboUpsOffDelay->setCurrentIndex(-1);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CSettingsDlg::showEvent(QShowEvent* event) {
    OnInitDialog();
    QDialog::showEvent(event);
}

void CSettingsDlg::OnInitDialog() {
    if (m_bInitialised) {
        return;
    }
    m_bInitialised = true;
    DoDataExchange(false);
    for (const UpDownPair& pair : kUpDowns) {
        qobject_cast<CUpDownCtrl*>(Control(pair.upDownId))->SetRange(pair.lower, pair.upper);
    }
    const int index = m_values.m_upsOffDelayIndex;
    // An index outside the list leaves the box without a selection, and empty.
    m_cboUpsOffDelay->setCurrentIndex(index >= 0 && index < m_cboUpsOffDelay->count() ? index : -1);
    auto* name = qobject_cast<QLineEdit*>(Control(kCommunityNameEdit));
    name->setValidator(new LocalBytesValidator(kMaxCommunityNameBytes, name));
    OnTurnOffUpsClicked();
    OnRunProgramClicked();
    OnShutdownWindowsClicked();
    ShowHints();
}

void CSettingsDlg::ShowHints() {
    for (const int id :
         {SettingsControl::kHost, SettingsControl::kCommunityNameText,
          SettingsControl::kCommunityName, SettingsControl::kBroadcast, SettingsControl::kShutdown,
          SettingsControl::kTurnOffUps, SettingsControl::kTurnOffUpsText,
          SettingsControl::kTurnOffUpsDelay, SettingsControl::kAutoSave,
          SettingsControl::kRunProgram, SettingsControl::kRunProgramPath}) {
        QWidget* control = Control(id);
        const QString hint = QString::fromUtf8(SettingHint(id, m_context));
        // As rich text the tip wraps to a readable width.
        control->setToolTip(QStringLiteral("<p>%1</p>").arg(hint.toHtmlEscaped()));
        // A screen reader says it too, after the control's name; a field
        // already described by its unit keeps that.
        if (qobject_cast<QLabel*>(control) == nullptr &&
            control->accessibleDescription().isEmpty()) {
            control->setAccessibleDescription(hint);
        }
    }
}

bool CSettingsDlg::DoDataExchange(bool saveAndValidate) {
    auto edit = [this](int id) { return qobject_cast<QLineEdit*>(Control(id)); };
    auto check = [this](int id) { return qobject_cast<QCheckBox*>(Control(id)); };
    if (!saveAndValidate) {
        edit(kAcFailField.controlId)->setText(QString::number(m_values.m_acFailMinutes));
        edit(kBatteryLowField.controlId)->setText(QString::number(m_values.m_batteryLowMinutes));
        m_chkAutoSave->setChecked(m_values.m_autoSaveFiles);
        m_chkShutdown->setChecked(m_values.m_shutdownWindows);
        m_chkTurnOffUps->setChecked(m_values.m_turnOffUps);
        edit(kNotifyField.controlId)->setText(QString::number(m_values.m_notifyMinutes));
        edit(kCommunityNameEdit)->setText(QString::fromLocal8Bit(m_values.m_communityName));
        edit(kRunProgramPathEdit)->setText(QString::fromLocal8Bit(m_values.m_runProgramPath));
        m_chkRunProgram->setChecked(m_values.m_runProgram);
        m_edtHost->setText(QString::fromLocal8Bit(m_values.m_host));
        check(kBroadcastCheck)->setChecked(m_values.m_broadcastWarnings);
        return true;
    }

    if (!ReadMinutes(kAcFailField.controlId, kAcFailField.min, kAcFailField.max,
                     m_values.m_acFailMinutes) ||
        !ReadMinutes(kBatteryLowField.controlId, kBatteryLowField.min, kBatteryLowField.max,
                     m_values.m_batteryLowMinutes)) {
        return false;
    }
    m_values.m_autoSaveFiles = m_chkAutoSave->isChecked();
    m_values.m_shutdownWindows = m_chkShutdown->isChecked();
    m_values.m_turnOffUps = m_chkTurnOffUps->isChecked();
    // The community name is greyed: it goes back exactly as it came, even a
    // name that fills its whole field.
    if (!ReadMinutes(kNotifyField.controlId, kNotifyField.min, kNotifyField.max,
                     m_values.m_notifyMinutes) ||
        !ReadText(kRunProgramPathEdit, kMaxRunProgramPathBytes, PathTooLongMessage(),
                  m_values.m_runProgramPath)) {
        return false;
    }
    m_values.m_runProgram = m_chkRunProgram->isChecked();
    m_values.m_host = m_edtHost->text().toLocal8Bit().toStdString();
    m_values.m_broadcastWarnings = check(kBroadcastCheck)->isChecked();
    return true;
}

bool CSettingsDlg::ReadMinutes(int editId, std::uint32_t min, std::uint32_t max,
                               std::uint32_t& value) {
    const std::string text =
        qobject_cast<QLineEdit*>(Control(editId))->text().toLocal8Bit().toStdString();
    const MinuteCheck result = CheckMinutes(text, min, max, &value);
    if (result == MinuteCheck::Ok) {
        return true;
    }
    FailAt(editId, QString::fromStdString(MinuteCheckMessage(result, min, max)));
    return false;
}

bool CSettingsDlg::ReadText(int editId, int maxBytes, const QString& tooLong, std::string& value) {
    const QByteArray bytes = qobject_cast<QLineEdit*>(Control(editId))->text().toLocal8Bit();
    if (bytes.size() > maxBytes) {
        FailAt(editId, tooLong);
        return false;
    }
    value = bytes.toStdString();
    return true;
}

void CSettingsDlg::FailAt(int editId, const QString& message) {
    ShowWarningMessage(this, message);
    auto* edit = qobject_cast<QLineEdit*>(Control(editId));
    if (!edit->isEnabled()) {
        // A greyed field is still checked; it is ungreyed, with its labels,
        // so that the user can correct what blocks OK.
        edit->setEnabled(true);
        for (const FieldLabels& field : kFieldLabels) {
            if (field.editId == editId) {
                SetEnabled({field.textId, field.unitId}, true);
            }
        }
    }
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void CSettingsDlg::SetEnabled(std::initializer_list<int> ids, bool enabled) {
    for (const int id : ids) {
        if (QWidget* control = Control(id)) {
            control->setEnabled(enabled);
        }
    }
}

void CSettingsDlg::OnTurnOffUpsClicked() {
    SetEnabled({1079, 1080, 1039}, m_chkTurnOffUps->isChecked());
}

void CSettingsDlg::OnRunProgramClicked() {
    SetEnabled({kRunProgramPathEdit, kBrowseButton}, m_chkRunProgram->isChecked());
}

void CSettingsDlg::OnShutdownWindowsClicked() {
    const bool shutdown = m_chkShutdown->isChecked();
    SetEnabled({1034, 1056, 1027, 1017, 1021, 1023, 1086, 1084, 1085, 1081, 1082, 1083}, shutdown);
    SetEnabled({kRunProgramPathEdit, kBrowseButton}, shutdown && m_chkRunProgram->isChecked());
    SetEnabled({1079, 1080, 1039}, shutdown && m_chkTurnOffUps->isChecked());
}

void CSettingsDlg::OnBrowse() {
    const QString path = ChooseFileToOpen(
        this, {{QStringLiteral("Programs (executable files) (*)"), QStringLiteral("All files (*)")},
               QString(),
               true});
    if (path.isEmpty()) {
        return;
    }
    if (path.toLocal8Bit().size() > kMaxRunProgramPathBytes) {
        ShowWarningMessage(this, PathTooLongMessage());
        return;
    }
    // A file that cannot be run would only fail at zero, in the service's log.
    const std::string bytes = path.toLocal8Bit().toStdString();
    if (const ProgramFileCheck check = CheckProgramFile(bytes); check != ProgramFileCheck::Ok) {
        ShowWarningMessage(this, QString::fromLocal8Bit(ProgramFileMessage(check, bytes)));
        return;
    }
    // Only the path changes; every other field keeps what the user typed.
    qobject_cast<QLineEdit*>(Control(kRunProgramPathEdit))->setText(path);
}

void CSettingsDlg::OnQuery() {
    // A host query is a change the service takes only from those who may
    // change its settings; it is not sent when it would be dropped.
    if (const std::string refusal = ChangeRefusalNow(); !refusal.empty()) {
        ShowWarningMessage(this, QString::fromLocal8Bit(refusal.c_str()));
        return;
    }
    CQueryDlg query(this);
    query.exec();
}

void CSettingsDlg::SetChangeRefusal(const QString& reason) {
    auto* ok = qobject_cast<QPushButton*>(Control(IDOK));
    if (ok == nullptr) {
        return;
    }
    ok->setEnabled(reason.isEmpty());
    ok->setToolTip(reason);
    ok->setAccessibleDescription(reason);
}

void CSettingsDlg::OnOK() {
    const SettingsValues before = m_values;
    m_values.m_upsOffDelayIndex = m_cboUpsOffDelay->currentIndex();
    if (!DoDataExchange(true)) {
        m_values = before;  // nothing half-read reaches the caller
        return;
    }
    QDialog::accept();
}
