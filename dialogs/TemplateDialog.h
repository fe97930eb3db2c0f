#pragma once

#include <QHash>

#include "res/DialogLayout.h"

class QDialog;

// Gives a dialog the caption and the fixed size of its template and builds
// its controls, all in dialog units of the dialog's own font. Returns the
// controls by id.
QHash<int, QWidget*> BuildDialogFromTemplate(QDialog* dialog, int templateId,
                                             const ControlFactory& factory = {});
