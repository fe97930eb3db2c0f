#pragma once

#include <QFont>
#include <QHash>
#include <QRect>
#include <QWidget>
#include <functional>

#include "res/DialogTemplates.h"

// Dialog units: a quarter of the average character width across, an eighth of
// the character height down. Base units are taken from the font the dialog
// really uses, so texts fit with the fonts of this machine.
struct DialogBaseUnits {
    int x = 8;
    int y = 16;
};

// Average width of a-z and A-Z, and the font's height, as the platform defines
// dialog base units.
DialogBaseUnits BaseUnitsForFont(const QFont& font);

// The status window's fixed base units: 240 x 154 units become 480 x 308 pixels.
constexpr DialogBaseUnits kStatusBaseUnits{8, 16};

QRect DialogUnitsToPixels(const DialogUnitRect& rect, DialogBaseUnits base);
QSize DialogSizeToPixels(int cx, int cy, DialogBaseUnits base);

// The visible text of a template text: "&Host:" gives "Host:".
QString PlainControlText(const char* text);

// Builds the child widgets of a template inside parent, in tab order, placed
// and sized in pixels, and returns them by control id (controls without an id
// are created but not returned). The standard widget for each kind:
// static → QLabel (an etched line → QFrame), push buttons → QPushButton (the
// default one marked default), check box → QCheckBox, group box → QGroupBox,
// edit → QLineEdit, list box → QListWidget, list view → QTreeWidget, combo box
// → QComboBox. A factory may make its own widget for a control (return nullptr
// to take the standard one); an up-down control has no standard widget.
// A label's mnemonic focuses the next control that takes the focus, and every
// control gets an accessible name from its own text or, when it has none, from
// the label before it.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;
QHash<int, QWidget*> BuildTemplateControls(QWidget* parent, const DialogTemplate& dialogTemplate,
                                           DialogBaseUnits base,
                                           const ControlFactory& factory = {});
