/*
 * Builds the About box from its template, fills in the version and the icon, and lets OK close it.
 */
#include "dialogs/CAboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "dialogs/TemplateDialog.h"
#include "res/Bitmaps.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    const QHash<int, QWidget*> controls = BuildDialogFromTemplate(this, IDD_ABOUTBOX);
    // The ids and widget types have to match the template, as the pointers are used below without
    // a test.
    m_lblIcon = qobject_cast<QLabel*>(controls.value(1001));
    m_lblVersion = qobject_cast<QLabel*>(controls.value(1002));
    connect(qobject_cast<QPushButton*>(controls.value(IDOK)), &QPushButton::clicked, this,
            &QDialog::accept);

    m_lblVersion->setText(
        QStringLiteral("Pylonwatch Version %1").arg(QString::fromUtf8(ProgramVersion())));
    m_lblVersion->setAccessibleName(m_lblVersion->text());

    const QIcon icon = AppIcon();
    // Without an icon, the label and the window icon stay as they were.
    if (!icon.isNull()) {
        m_lblIcon->setPixmap(icon.pixmap(m_lblIcon->size()));
        setWindowIcon(icon);
    }
    m_lblIcon->setAccessibleName(QStringLiteral("Pylonwatch icon"));
}
