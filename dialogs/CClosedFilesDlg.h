#pragma once

#include <QDialog>
#include <string>

#include "dialogs/ClosedFilesIni.h"

class QListWidget;

// The closed files dialog (template 152): the applications the service closed,
// and the files it saved for the one selected, read from CLOSEAPP.INI when the
// dialog opens and again at every change of selection.
class CClosedFilesDlg : public QDialog {
    Q_OBJECT
public:
    explicit CClosedFilesDlg(QWidget* parent = nullptr, std::string iniPath = ClosedFilesIniPath());

    QListWidget* m_fileList = nullptr;  // 1002, the saved files
    QListWidget* m_appList = nullptr;   // 1216, the closed applications

    void OnSelchangeAppList();

    // The width in pixels of the widest path in the file list: the list can
    // be scrolled sideways at least this far. Recomputed at every selection.
    int HorizontalExtent() const { return m_nHorizontalExtent; }
    const std::string& IniPath() const { return m_iniPath; }

private:
    void OnInitDialog();

    std::string m_iniPath;
    int m_nHorizontalExtent = 0;
};
