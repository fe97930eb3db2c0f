#include "dialogs/CWaitDlg.h"

#include <QFrame>

#include "dialogs/TemplateDialog.h"

CWaitDlg::CWaitDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setModal(false);
    BuildDialogFromTemplate(this, IDD_WAIT);
    // The frame a captionless window would otherwise lack; drawn behind the text.
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setGeometry(rect());
    frame->lower();
    setAccessibleName(QStringLiteral("Please wait"));
}
