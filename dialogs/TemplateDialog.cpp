#include "dialogs/TemplateDialog.h"

#include <QDialog>

QHash<int, QWidget*> BuildDialogFromTemplate(QDialog* dialog, int templateId,
                                             const ControlFactory& factory) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr) {
        return {};
    }
    const DialogBaseUnits base = BaseUnitsForFont(dialog->font());
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate->caption));
    dialog->setFixedSize(DialogSizeToPixels(dialogTemplate->cx, dialogTemplate->cy, base));
    return BuildTemplateControls(dialog, *dialogTemplate, base, factory);
}
