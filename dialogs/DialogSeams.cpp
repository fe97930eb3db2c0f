#include "dialogs/DialogSeams.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "res/StringTable.h"

namespace {

MessageBoxHook& MessageHook() {
    static MessageBoxHook hook;
    return hook;
}

OpenFileHook& FileHook() {
    static OpenFileHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    MessageHook() = std::move(hook);
}

void ShowWarningMessage(QWidget* parent, const QString& text) {
    if (MessageHook()) {
        MessageHook()(parent, text);
        return;
    }
    QMessageBox::warning(parent, QString::fromUtf8(ResString(IDS_APP_TITLE)), text);
}

void SetOpenFileHook(OpenFileHook hook) {
    FileHook() = std::move(hook);
}

QString ChooseFileToOpen(QWidget* parent, const OpenFileRequest& request) {
    if (FileHook()) {
        return FileHook()(parent, request);
    }
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(request.nameFilters);
    if (request.executablesFirst && !request.nameFilters.isEmpty()) {
        // Only Qt's own dialog can list executables alone; a desktop's dialog
        // shows every file, and the caller checks the choice.
        const QDir::Filters all = QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot;
        const QString first = request.nameFilters.first();
        const auto follow = [&dialog, all, first](const QString& filter) {
            dialog.setFilter(filter == first ? all | QDir::Executable : all);
        };
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow);
        follow(first);
    }
    // The request's default extension is not handed to the dialog: Qt would
    // append it to every chosen name without a dot, and programs here carry
    // no extension, so none of them could be picked.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}
