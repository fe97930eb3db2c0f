#include "dialogs/DialogSeams.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStringList>

#include "res/StringTable.h"

namespace {

// Folders, and the files someone may execute; with the filter off, all.
class ExecutableFilesProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void SetExecutablesOnly(bool only) {
        if (only != m_executablesOnly) {
            m_executablesOnly = only;
            invalidateFilter();
        }
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!m_executablesOnly || files == nullptr) {
            return true;
        }
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        return info.isDir() || info.isExecutable();
    }

private:
    bool m_executablesOnly = true;
};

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
        // Only Qt's own dialog can list executables alone (a desktop's dialog
        // shows every file, and the caller checks the choice). Its model's
        // permission filter cannot ask for "executable" alone, so a proxy
        // sorts the files out.
        auto* proxy = new ExecutableFilesProxy(&dialog);
        dialog.setProxyModel(proxy);
        const QString first = request.nameFilters.first();
        QObject::connect(
            &dialog, &QFileDialog::filterSelected, proxy,
            [proxy, first](const QString& filter) { proxy->SetExecutablesOnly(filter == first); });
    }
    // The request's default extension is not handed to the dialog: Qt would
    // append it to every chosen name without a dot, and programs here carry
    // no extension, so none of them could be picked.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}
