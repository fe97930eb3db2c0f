#pragma once

#include <QDialog>

// The "Please wait....." window (template 205): no caption, a thin raised
// frame, no behaviour of its own. Only ever shown modeless.
class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    explicit CWaitDlg(QWidget* parent = nullptr);
};
