#pragma once

#include <QDialog>
#include <QHash>

#include "dialogs/SettingHints.h"
#include "dialogs/SettingsValues.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class CUpDownCtrl;

// The settings dialog (template 137). The caller fills m_values before exec()
// and, when exec() returns Accepted, reads them back and writes them into the
// settings record; Cancel leaves m_values as they came in.
class CSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSettingsDlg(QWidget* parent = nullptr);
    ~CSettingsDlg() override;

    // The longest program path and community name, in bytes of the local
    // encoding, that the settings record can hold.
    static constexpr int kMaxRunProgramPathBytes = 199;
    static constexpr int kMaxCommunityNameBytes = 15;

    SettingsValues m_values;
    // What the window knows of the service; set before exec(), it decides
    // the tool tips that say what a setting does here.
    SettingsContext m_context;

    QCheckBox* m_chkRunProgram = nullptr;    // 1056
    QCheckBox* m_chkTurnOffUps = nullptr;    // 1034
    QLineEdit* m_edtHost = nullptr;          // 1076
    CUpDownCtrl* m_spnAcFail = nullptr;      // 1024
    CUpDownCtrl* m_spnBatteryLow = nullptr;  // 1022
    CUpDownCtrl* m_spnNotify = nullptr;      // 1025
    QComboBox* m_cboUpsOffDelay = nullptr;   // 1039
    QCheckBox* m_chkAutoSave = nullptr;      // 1027
    QCheckBox* m_chkShutdown = nullptr;      // 1028

    // The control with this template id, or nullptr.
    QWidget* Control(int id) const { return m_controls.value(id, nullptr); }

    // Puts m_values into the controls, sets the ranges, the delay selection
    // and the text limit, and applies the enable rules. Runs by itself the
    // first time the dialog is shown; later calls do nothing.
    void OnInitDialog();

    // Copies m_values into the controls (saveAndValidate false), or the
    // controls into m_values in exchange order, stopping at the first field
    // that fails its check: the user is told why, and that field gets the
    // focus with its text selected. False when a check failed.
    bool DoDataExchange(bool saveAndValidate);

    void OnBrowse();
    void OnQuery();
    void OnRunProgramClicked();
    void OnTurnOffUpsClicked();
    void OnShutdownWindowsClicked();
    void OnOK();

    // The service would not take changes from this user, for this reason
    // (already said to the user): the dialog shows the settings, its OK
    // button is off and says why. Empty: changes can be made.
    void SetChangeRefusal(const QString& reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetEnabled(std::initializer_list<int> ids, bool enabled);
    void ShowHints();
    bool ReadMinutes(int editId, std::uint32_t min, std::uint32_t max, std::uint32_t& value);
    bool ReadText(int editId, int maxBytes, const QString& tooLong, std::string& value);
    void FailAt(int editId, const QString& message);

    QHash<int, QWidget*> m_controls;
    bool m_bInitialised = false;
};
