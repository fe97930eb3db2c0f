#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The modal windows the configuration dialogs open on their own: warning
// messages and the file-open dialog. Each goes through one replaceable hook,
// so that widget tests answer them instead of waiting for a user.

// Shows a warning with the program's title; empty hook: a real QMessageBox.
using MessageBoxHook = std::function<void(QWidget* parent, const QString& text)>;
void SetMessageBoxHook(MessageBoxHook hook);
void ShowWarningMessage(QWidget* parent, const QString& text);

// Asks for one existing file with the given name filters and default suffix;
// returns its absolute path, or an empty text when the user cancels. Empty
// hook: a real QFileDialog.
// The filters are shown without their patterns ("Programs (executable
// files)"); with executablesFirst, the first filter lists only executable
// files (and every folder).
struct OpenFileRequest {
    QStringList nameFilters;
    QString defaultSuffix;
    bool executablesFirst = false;
};
using OpenFileHook = std::function<QString(QWidget* parent, const OpenFileRequest& request)>;
void SetOpenFileHook(OpenFileHook hook);
QString ChooseFileToOpen(QWidget* parent, const OpenFileRequest& request);
