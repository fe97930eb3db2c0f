/*
 * Sets up a dialog from its template and widens labels whose text needs more room. Window and
 * controls share base units taken from the dialog's font, so that font must be set beforehand.
 */
#include "dialogs/TemplateDialog.h"

#include <QDialog>
#include <algorithm>

QHash<int, QWidget*> BuildDialogFromTemplate(QDialog* dialog, int templateId,
                                             const ControlFactory& factory) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    // An unknown id leaves the dialog unchanged and returns no controls.
    if (dialogTemplate == nullptr) {
        return {};
    }
    const DialogBaseUnits base = BaseUnitsForFont(dialog->font());
    dialog->setWindowTitle(QString::fromUtf8(dialogTemplate->caption));
    dialog->setFixedSize(DialogSizeToPixels(dialogTemplate->cx, dialogTemplate->cy, base));
    return BuildTemplateControls(dialog, *dialogTemplate, base, factory);
}

// Never narrows a label: at width 50 and hint 80, room 60 gives 60, but room 40 leaves 50.
void WidenLabelToFit(QWidget* label, int rightLimit) {
    const int room = rightLimit - label->x();
    label->resize(std::max(label->width(), std::min(label->sizeHint().width(), room)),
                  label->height());
}
