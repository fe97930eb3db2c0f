#pragma once

#include <QDialog>

class QLabel;

// The About box (template 100): the program's icon, name and version, what it
// does, and OK.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QLabel* m_lblIcon = nullptr;     // 1001
    QLabel* m_lblVersion = nullptr;  // 1002
};
