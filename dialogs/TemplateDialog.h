#pragma once

#include <QHash>

#include "res/DialogLayout.h"

class QDialog;

// Gives a dialog the caption and the fixed size of its template and builds
// its controls, all in dialog units of the dialog's own font. Returns the
// controls by id.
QHash<int, QWidget*> BuildDialogFromTemplate(QDialog* dialog, int templateId,
                                             const ControlFactory& factory = {});

// Lets a one-line label that this machine's font makes wider than its place
// run on to the right as far as its text needs, but not past rightLimit (x in
// the parent's pixels, exclusive).
void WidenLabelToFit(QWidget* label, int rightLimit);
