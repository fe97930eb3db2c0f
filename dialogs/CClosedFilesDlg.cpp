/*
 * Lists the applications recorded in an ini file and, for the selected one, its saved files. The
 * constructor fills the application list once; each change of selection then empties the file list
 * and reads it again from the file. The two are linked by row number alone, so the application
 * list must keep the order in which it was read.
 */
#include "dialogs/CClosedFilesDlg.h"

#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <algorithm>

#include "dialogs/TemplateDialog.h"

CClosedFilesDlg::CClosedFilesDlg(QWidget* parent, std::string iniPath)
    : QDialog(parent), m_iniPath(std::move(iniPath)) {
    const QHash<int, QWidget*> controls = BuildDialogFromTemplate(this, IDD_CLOSED_FILES);
    m_fileList = qobject_cast<QListWidget*>(controls.value(1002));
    m_appList = qobject_cast<QListWidget*>(controls.value(1216));
    connect(qobject_cast<QPushButton*>(controls.value(IDOK)), &QPushButton::clicked, this,
            &QDialog::accept);

    // Lines keep the file's order: a line's position is the number of its key.
    m_appList->setSortingEnabled(false);
    m_fileList->setSortingEnabled(false);
    m_appList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fileList->setSelectionMode(QAbstractItemView::NoSelection);
    m_fileList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_fileList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_appList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(m_appList, &QListWidget::itemSelectionChanged, this,
            &CClosedFilesDlg::OnSelchangeAppList);
    OnInitDialog();
}

void CClosedFilesDlg::OnInitDialog() {
    for (const std::string& app : ReadClosedApplications(m_iniPath)) {
        m_appList->addItem(QString::fromLocal8Bit(app));
    }
    m_appList->clearSelection();
    // Clears the current row as well, with NoUpdate so that the selection is not touched. The
    // dialog opens with no application chosen.
    m_appList->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

void CClosedFilesDlg::OnSelchangeAppList() {
    const QList<QListWidgetItem*> selected = m_appList->selectedItems();
    // Rows count from 0, so the third application gives 2; with nothing selected, -1 is passed on
    // to ReadSavedFiles.
    const int appIndex = selected.isEmpty() ? -1 : m_appList->row(selected.first());

    m_fileList->clear();
    const QFontMetrics metrics(m_fileList->font());
    int widest = 0;
    for (const std::string& file : ReadSavedFiles(m_iniPath, appIndex)) {
        auto* item = new QListWidgetItem(QString::fromLocal8Bit(file));
        // Shown, never selected.
        item->setFlags(Qt::ItemIsEnabled);
        // Measured in pixels in the list's own font: paths of 120, 300 and 80 leave 300, and an
        // empty list leaves 0.
        widest = std::max(widest, metrics.horizontalAdvance(item->text()));
        m_fileList->addItem(item);
    }
    m_nHorizontalExtent = widest;
    // Lay the items out now, so the sideways scroll range covers the widest
    // path at once and shrinks again for a list of short ones.
    m_fileList->doItemsLayout();
}
